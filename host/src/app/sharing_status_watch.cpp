/*
 * Polls the listening socket's status and posts it when a new revision shows a listening or failed
 * server. The timer's callback owns the revision told last, which needs no lock because its calls
 * do not overlap.
 */
#include "app/sharing_status_watch.hpp"

#include <chrono>
#include <utility>

#include "app/sharing_status.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

std::optional<boost::json::value> untold_sharing_status(const server::SharingStatus& now, std::uint64_t& told) {
  if (now.revision == told) return std::nullopt;
  // Moved on before the state is looked at, so a `starting` status counts as told: after 3,
  // `starting` at 4 posts nothing and `listening` at 5 is posted.
  told = now.revision;
  switch (now.state) {
    case server::SharingState::listening:
      return sharing_status_payload(pellora_common::Done{});
    case server::SharingState::failed:
      return sharing_status_payload(pellora_common::Error{now.failure, {}});
    case server::SharingState::not_sharing:
    case server::SharingState::starting:
      break;
  }
  return std::nullopt;
}

SharingStatusWatch::SharingStatusWatch(std::shared_ptr<const server::ListeningSocket> listener,
                                       EventPoster post_event)
    : task_(std::chrono::milliseconds(500), std::chrono::milliseconds(500),
            [listener = std::move(listener), post_event = std::move(post_event), told = std::uint64_t{0}]() mutable {
              if (auto payload = untold_sharing_status(server::sharing_status(*listener), told)) {
                post_event(kSharingStatusEvent, std::move(*payload));
              }
            }) {}

}  // namespace pellora_sync
