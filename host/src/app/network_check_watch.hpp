#pragma once
// Tells the page whether the network and the firewall let phones in: after
// every hand-over of a folder, and whenever the answer changes (the user made
// the network Private, or allowed the app), checked every few seconds.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/event_poster.hpp"
#include "app/network_check.hpp"
#include "app/periodic_task.hpp"
#include "app/process_output.hpp"
#include "pellora_sync_server/sharing_server.hpp"

namespace pellora_sync {

inline constexpr std::chrono::milliseconds kNetworkCheckInterval{10'000};

using NetworkChecker = std::function<std::optional<NetworkCheck>(const std::string& address, std::uint16_t port)>;

// How a check reads in the log: "network check: 192.168.1.20 on a public network, firewall not-allowed".
std::string describe(const NetworkCheck& check);

// Checks the network of `address` (the one sharing binds) on the blocking pool,
// one check at a time, and posts `network-check`. Nothing is posted where the
// checker has no answer (systems other than Windows).
class NetworkCheckWatch {
 public:
  NetworkCheckWatch(pellora_sync_server::BindAddressProvider address, EventPoster post, LineSink log,
                    std::chrono::milliseconds interval = kNetworkCheckInterval, NetworkChecker check = check_network);
  ~NetworkCheckWatch();

  // Any thread; returns at once. The page gets the answer even when it did not change.
  void check_now();

  struct State;  // shared with the check in flight

 private:
  std::shared_ptr<State> state_;
  PeriodicTask task_;  // last: stops before the rest goes
};

}  // namespace pellora_sync
