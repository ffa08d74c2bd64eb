#pragma once
// What the host does when the private LAN address changed: the sharing server
// moves to the new address with the same folder and selection, and the page
// learns the new address (or why there is none).

#include "app/app_state.hpp"
#include "app/event_poster.hpp"
#include "app/lan_address_watch.hpp"
#include "app/supervision.hpp"

namespace pellora_sync {

// Writes "private LAN address changed: {before} -> {now}" to standard output,
// posts `lan-address-changed` with the new reading, and restarts sharing as
// `set_paths` does (same steps, same lines) when a folder has been handed over
// and either reading is an address; that restart's outcome is posted as
// `sharing-status`.
void follow_lan_address_change(AppStateWrapper& app, const Supervision& supervision, const EventPoster& post_event,
                               const LanAddressReading& before, const LanAddressReading& now);

}  // namespace pellora_sync
