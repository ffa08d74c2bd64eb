/*
 * Settles what is sent ahead of a body; the body itself stays in the response for the caller to
 * send.
 */
#include "http/response_head.hpp"

#include <string>

namespace pellora_sync_server {

ResponseHead make_response_head(Response& response, Method method) {
  ResponseHead head{response.status, std::move(response.headers), false};
  if (status_has_no_content(response.status)) return head;
  std::uint64_t length = body_length(response);
  head.headers.emplace_back("content-length", std::to_string(length));
  // HEAD still gets the content length added above, only no body.
  head.has_body = method != Method::head && length > 0;
  return head;
}

}  // namespace pellora_sync_server
