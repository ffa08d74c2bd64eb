#include "app/lan_address_change.hpp"

#include "app/commands.hpp"
#include "app/sharing_status.hpp"

namespace pellora_sync {

void follow_lan_address_change(AppStateWrapper& app, const Supervision& supervision, const EventPoster& post_event,
                               const LanAddressReading& before, const LanAddressReading& now) {
  supervision.output.out("private LAN address changed: " + describe(before) + " -> " + describe(now));
  post_event(kLanAddressChangedEvent, lan_address_payload(now));
  // From one missing address to another there is nothing new to listen on.
  if (before.address || now.address) {
    restart_sharing(app, supervision, [post_event](pellora_common::Status started) {
      post_event(kSharingStatusEvent, sharing_status_payload(started));
    });
  }
}

}  // namespace pellora_sync
