#pragma once
// One answer for a failing handler on both protocols: a handler that throws is
// logged and answered 500 with an empty body, and its connection goes on.

#include "http/http_message.hpp"

namespace pellora_sync_server {

// A handler cancelled because its request went away (an HTTP/2 stream reset)
// has not failed: the cancellation goes on to the session, which answers
// nobody.
Handler with_failure_answers(Handler inner);

}  // namespace pellora_sync_server
