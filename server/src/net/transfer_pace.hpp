#pragma once
// Whether an answer's bytes keep moving. Progress is data moving at a minimum
// rate, averaged since the last progress and over at least a window: a client
// that takes a byte now and then (an HTTP/2 window raised by one byte every few
// seconds) never makes any, however long it keeps at it, while one that reads
// slowly but steadily does.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "pellora_sync_server/server_limits.hpp"

namespace pellora_sync_server {

struct PaceRule {
  std::uint64_t minimum_rate = ServerLimits{}.minimum_send_rate;  // bytes a second
  std::chrono::milliseconds window = ServerLimits{}.pace_window;
};

// The window is at most the send timeout: within it, a client must show the pace.
inline PaceRule pace_rule(const ServerLimits& limits) {
  return {limits.minimum_send_rate, std::min(limits.pace_window, limits.send_timeout)};
}

class TransferPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TransferPace(PaceRule rule = {}, Clock::time_point now = Clock::now()) : rule_(rule), mark_(now) {}

  // `bytes` moved at `now`; true when that made progress.
  bool moved(std::uint64_t bytes, Clock::time_point now = Clock::now()) {
    moved_ += bytes;
    const auto measured = std::max<Clock::duration>(now - mark_, rule_.window);
    const double needed =
        static_cast<double>(rule_.minimum_rate) * std::chrono::duration<double>(measured).count();
    if (static_cast<double>(moved_) < needed) return false;
    restart(now);
    return true;
  }

  // Something other than bytes counts as progress (a new answer began).
  void restart(Clock::time_point now = Clock::now()) {
    mark_ = now;
    moved_ = 0;
  }

  Clock::time_point last_progress() const { return mark_; }

 private:
  PaceRule rule_;
  Clock::time_point mark_;  // the last progress
  std::uint64_t moved_ = 0;  // bytes since then
};

}  // namespace pellora_sync_server
