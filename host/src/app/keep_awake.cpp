#include "app/keep_awake.hpp"

#include <algorithm>
#include <utility>

namespace pellora_sync {

namespace server = pellora_sync_server;

bool transfers_in_flight(const server::SharingActivity& activity) {
  return std::any_of(activity.devices.begin(), activity.devices.end(),
                     [](const server::DeviceActivity& device) { return !device.transfers.empty(); });
}

KeepAwakeState next_keep_awake(KeepAwakeState state, bool transfers, std::chrono::steady_clock::time_point now,
                               std::chrono::milliseconds linger) {
  if (transfers) return {true, now};
  if (state.awake && now - state.last_transfer >= linger) state.awake = false;
  return state;
}

KeepAwake::KeepAwake(std::shared_ptr<const server::SharingActivityBoard> board, SleepBlocker blocker, LineSink log,
                     std::chrono::milliseconds interval, std::chrono::milliseconds linger)
    : board_(std::move(board)),
      blocker_(std::move(blocker)),
      log_(std::move(log)),
      linger_(linger),
      task_(interval, interval, [this] { tick(); }) {}

void KeepAwake::tick() {
  // The board only changes while something happens; between changes the last
  // answer holds (a transfer in flight stays in flight).
  if (auto activity = sample_activity(sampler_, *board_)) transfers_ = transfers_in_flight(*activity);
  const bool was_awake = state_.awake;
  state_ = next_keep_awake(state_, transfers_, std::chrono::steady_clock::now(), linger_);
  if (state_.awake == was_awake) return;
  if (!state_.awake) {
    if (block_) log_("letting the computer sleep again");
    block_.reset();
    failed_ = false;
    return;
  }
  if (failed_) return;
  auto block = blocker_(kKeepAwakeReason);
  if (!block) {
    failed_ = true;
    log_("cannot keep the computer awake: " + block.error().message +
         (block.error().cause.empty() ? "" : ": " + block.error().cause));
    return;
  }
  block_ = std::move(block).value();
  log_("keeping the computer awake while a phone syncs");
}

}  // namespace pellora_sync
