#pragma once
// The sharing server's routes behind the cross-origin layer.

#include "pellora_sync_server/listing.hpp"
#include "server/http_message.hpp"

namespace pellora_sync_server {

// /files, /file-by-path and /file/…, each with its own copy of what it needs
// from `config`; other paths answer 404 and other methods 405.
Handler build_router(SharingConfig config);

}  // namespace pellora_sync_server
