/*
 * Turns the address provider's answer into a comparable reading and reports when it differs from
 * the last one. A periodic task calls `check`, which reads, compares and passes both readings on;
 * a different error message counts as a change just as a new address does.
 */
#include "app/lan_address_watch.hpp"

#include <utility>

#include <boost/json/object.hpp>

namespace pellora_sync {

namespace server = pellora_sync_server;

LanAddressReading read_lan_address(const server::BindAddressProvider& source) {
  auto address = source();
  if (!address) return {std::nullopt, address.error().message};
  return {address.value().to_string(), {}};
}

boost::json::value lan_address_payload(const LanAddressReading& reading) {
  if (reading.address) return boost::json::object{{"address", *reading.address}};
  return boost::json::object{{"error", reading.error}};
}

std::string describe(const LanAddressReading& reading) { return reading.address ? *reading.address : reading.error; }

LanAddressWatch::LanAddressWatch(server::BindAddressProvider source, std::chrono::milliseconds interval,
                                 LanAddressReading initial, LanAddressChanged changed)
    : source_(std::move(source)),
      changed_(std::move(changed)),
      last_(std::move(initial)),
      task_(interval, interval, [this] { check(); }) {}

void LanAddressWatch::check() {
  LanAddressReading now = read_lan_address(source_);
  // `last_` already holds the new reading when `changed_` runs; the callback gets the old one as a
  // temporary.
  if (now != last_) changed_(std::exchange(last_, now), now);
}

}  // namespace pellora_sync
