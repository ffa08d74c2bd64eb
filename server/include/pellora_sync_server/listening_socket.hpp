#pragma once
// The listening socket of the sharing port, kept for the life of the host: each
// new server over the same address takes it over from the server it replaces,
// so a restart neither refuses connections nor has to bind the port again.

#include <memory>

#include "pellora_sync_server/sharing_status.hpp"

namespace pellora_sync_server {

class ListeningSocket;

// One per host; hand the same one to every run_sharing_server.
std::shared_ptr<ListeningSocket> make_listening_socket();

// The state of the server the host started last over `socket` (a server told to
// stop no longer changes it). Thread-safe; cheap enough to poll.
SharingStatus sharing_status(const ListeningSocket& socket);

}  // namespace pellora_sync_server
