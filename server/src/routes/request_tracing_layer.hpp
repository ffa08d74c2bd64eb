#pragma once
// Debug events around every request (span "request" with method, uri and
// version), and an error event for answers with a 5xx status.

#include "http/http_message.hpp"

namespace pellora_sync_server {

Handler with_request_tracing(Handler inner);

}  // namespace pellora_sync_server
