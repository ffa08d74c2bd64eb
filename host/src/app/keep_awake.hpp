#pragma once
// The computer stays awake while a phone downloads: the usual sleep timeout
// would otherwise end a long first sync midway. Driven by the same sharing
// activity board the page's activity events come from.

#include <chrono>
#include <memory>
#include <optional>

#include "app/activity_feed.hpp"
#include "app/periodic_task.hpp"
#include "app/process_output.hpp"
#include "app/sleep_block.hpp"
#include "pellora_sync_server/sharing_activity.hpp"

namespace pellora_sync {

// How long the computer stays awake after the last transfer ended: a phone
// asks for its next file, or starts downloading after its listing, within it.
inline constexpr std::chrono::seconds kKeepAwakeLinger{60};

inline constexpr std::string_view kKeepAwakeReason = "Pellora Sync is sending music to a phone";

struct KeepAwakeState {
  bool awake = false;
  std::chrono::steady_clock::time_point last_transfer{};  // when one was last seen in flight
};

// Whether any file body is on its way to a phone.
bool transfers_in_flight(const pellora_sync_server::SharingActivity& activity);

// The state after a look at the board at `now`.
KeepAwakeState next_keep_awake(KeepAwakeState state, bool transfers, std::chrono::steady_clock::time_point now,
                               std::chrono::milliseconds linger = kKeepAwakeLinger);

// Samples `board` every `interval`; holds a sleep block while the state says
// awake. The block is taken and given back on the blocking pool, in order (a
// system bus that hangs must not hold up the runtime). A change is written to
// `log`; so is the first failure to block sleep (then it is not asked again
// until the phones have been idle once).
class KeepAwake {
 public:
  KeepAwake(std::shared_ptr<const pellora_sync_server::SharingActivityBoard> board, SleepBlocker blocker,
            LineSink log, std::chrono::milliseconds interval = kActivitySampleInterval,
            std::chrono::milliseconds linger = kKeepAwakeLinger);

 private:
  void tick();

 public:
  struct Holder;  // the block, on the blocking pool; outlives the watch while work is queued

 private:
  const std::shared_ptr<const pellora_sync_server::SharingActivityBoard> board_;
  const std::chrono::milliseconds linger_;
  const std::shared_ptr<Holder> holder_;
  // Only touched by the one tick in flight.
  ActivitySampler sampler_;
  bool transfers_ = false;
  KeepAwakeState state_;
  PeriodicTask task_;  // last: stops before the rest goes
};

}  // namespace pellora_sync
