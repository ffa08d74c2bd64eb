#pragma once
// Notices when the computer's private LAN address changes (the laptop joined
// another network): reads it every few seconds and reports each change.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "app/periodic_task.hpp"
#include "pellora_sync_server/sharing_server.hpp"

namespace pellora_sync {

inline constexpr std::string_view kLanAddressChangedEvent = "lan-address-changed";
inline constexpr std::chrono::milliseconds kLanAddressCheckInterval{3000};

// The address in dotted decimal, or, when there is none, the top-level message
// that `get_ip_address` would answer.
struct LanAddressReading {
  std::optional<std::string> address;
  std::string error;

  friend bool operator==(const LanAddressReading&, const LanAddressReading&) = default;
};

LanAddressReading read_lan_address(const pellora_sync_server::BindAddressProvider& source);

// The event's payload: {"address": A} or {"error": message}.
boost::json::value lan_address_payload(const LanAddressReading& reading);

// How a reading reads in a log line: the address, or the message.
std::string describe(const LanAddressReading& reading);

using LanAddressChanged = std::function<void(const LanAddressReading& before, const LanAddressReading& now)>;

// Reads `source` every `interval` on the runtime, starting from `initial`, and calls
// `changed` (on a runtime thread, one call at a time) whenever the reading differs
// from the one before. Destroying the watch stops it: once the destructor has
// returned, `changed` is not called again.
class LanAddressWatch {
 public:
  LanAddressWatch(pellora_sync_server::BindAddressProvider source, std::chrono::milliseconds interval,
                  LanAddressReading initial, LanAddressChanged changed);

 private:
  void check();

  const pellora_sync_server::BindAddressProvider source_;
  const LanAddressChanged changed_;
  LanAddressReading last_;  // only touched by the one check in flight
  PeriodicTask task_;       // last: stops before the rest goes
};

}  // namespace pellora_sync
