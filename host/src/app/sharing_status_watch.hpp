#pragma once
// Tells the page when sharing starts or stops running by itself: a server that
// fails after its hand-over was answered, or one that binds later, once the port
// another program held is free (the server keeps trying in the background).

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/json/value.hpp>

#include "app/event_poster.hpp"
#include "app/periodic_task.hpp"
#include "pellora_sync_server/listening_socket.hpp"

namespace pellora_sync {

// The `sharing-status` payload for a status the page was not told yet (`told`
// is the revision it was told last, and is moved on), or nullopt. Only a
// listening or a failed server is told, not the steps in between.
std::optional<boost::json::value> untold_sharing_status(const pellora_sync_server::SharingStatus& now,
                                                        std::uint64_t& told);

// Reads the listening socket's status twice a second and posts what is untold.
class SharingStatusWatch {
 public:
  SharingStatusWatch(std::shared_ptr<const pellora_sync_server::ListeningSocket> listener, EventPoster post_event);

 private:
  PeriodicTask task_;
};

}  // namespace pellora_sync
