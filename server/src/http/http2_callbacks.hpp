#pragma once
// The nghttp2 side of an HTTP/2 connection: the callbacks and options every
// server session is made with, built once for the process since they depend on
// no setting, and the session made with them, owned with its deleter.

#include <memory>

#include <nghttp2/nghttp2.h>

#include "pellora_sync_server/vocabulary.hpp"
#include "http/http2_body_frames.hpp"

namespace pellora_sync_server {

class Http2Connection;

struct Http2SessionDeleter {
  void operator()(nghttp2_session* session) const { nghttp2_session_del(session); }
};
using Http2SessionPtr = std::unique_ptr<nghttp2_session, Http2SessionDeleter>;

// A server session whose events go to `connection`.
Result<Http2SessionPtr> new_server_session(Http2Connection& connection);

// What a response with `body` hands nghttp2 for its DATA frames.
nghttp2_data_provider body_provider(BodySource& body);

// An nghttp2 call's outcome as a value: failed with nghttp2's own text when
// `result` is negative.
Status http2_status(int result, const char* what);

}  // namespace pellora_sync_server
