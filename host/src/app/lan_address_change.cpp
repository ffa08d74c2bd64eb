#include "app/lan_address_change.hpp"

#include "app/commands.hpp"

namespace pellora_sync {

void follow_lan_address_change(AppStateWrapper& app, const Supervision& supervision, const EventPoster& post_event,
                               const LanAddressReading& before, const LanAddressReading& now) {
  supervision.output.out("private LAN address changed: " + describe(before) + " -> " + describe(now));
  // From one missing address to another there is nothing new to listen on.
  if (before.address || now.address) restart_sharing(app, supervision, [](pellora_common::Status) {});
  post_event(kLanAddressChangedEvent, lan_address_payload(now));
}

}  // namespace pellora_sync
