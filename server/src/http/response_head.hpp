#pragma once
// The head of an answer, built once for both protocols: status, header fields
// with the content length where one is allowed, and whether a body follows.

#include <cstdint>

#include "http/http_message.hpp"

namespace pellora_sync_server {

struct ResponseHead {
  unsigned status = 200;
  HeaderList headers;  // names in lower case, "content-length" included where allowed
  bool has_body = false;  // false for HEAD, statuses without content and empty bodies
};

// The head of the answer to a request made with `method`; HEAD is answered here,
// with the head GET would have and no body. Takes the header fields out of
// `response` rather than copying them; its status and body stay.
ResponseHead make_response_head(Response& response, Method method);

}  // namespace pellora_sync_server
