#pragma once
// Permissive cross-origin headers on every answer; OPTIONS is a preflight that
// the layer answers itself.

#include "http/http_message.hpp"

namespace pellora_sync_server {

Handler with_cross_origin(Handler inner);

}  // namespace pellora_sync_server
