/*
 * Keeps the computer from sleeping while transfers run and for a linger time after them. Each tick
 * samples the sharing board, derives the next state from it and, only when `awake` flips, posts
 * `hold` to the holder's strand. There the sleep block is taken or dropped, so the state of the
 * tick and the state of the strand stay apart and need no lock.
 */
#include "app/keep_awake.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

bool transfers_in_flight(const server::SharingActivity& activity) {
  return std::any_of(activity.devices.begin(), activity.devices.end(),
                     [](const server::DeviceActivity& device) { return !device.transfers.empty(); });
}

KeepAwakeState next_keep_awake(KeepAwakeState state, bool transfers, std::chrono::steady_clock::time_point now,
                               std::chrono::milliseconds linger) {
  if (transfers) return {true, now};
  // With a linger of 60 s and a transfer last seen at second 100, a look at second 159 stays awake
  // and one at second 160 lets go. `last_transfer` moves forward with each look that sees a
  // transfer.
  if (state.awake && now - state.last_transfer >= linger) state.awake = false;
  return state;
}

struct KeepAwake::Holder {
  Holder(SleepBlocker blocker, LineSink log)
      : blocker(std::move(blocker)), log(std::move(log)), strand(boost::asio::make_strand(server::blocking_pool())) {}

  const SleepBlocker blocker;
  const LineSink log;
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand;
  // On the strand only.
  std::unique_ptr<SleepBlock> block;
  bool failed = false;
};

namespace {

void hold(KeepAwake::Holder& holder, bool awake) {
  if (!awake) {
    if (holder.block) holder.log("letting the computer sleep again");
    // Dropping the object is what gives the block back. After a failed attempt there is none: the
    // reset does nothing and no line is logged.
    holder.block.reset();
    holder.failed = false;
    return;
  }
  if (holder.block || holder.failed) return;
  auto block = holder.blocker(kKeepAwakeReason);
  if (!block) {
    holder.failed = true;
    holder.log("cannot keep the computer awake: " + block.error().message +
               (block.error().cause.empty() ? "" : ": " + block.error().cause));
    return;
  }
  holder.block = std::move(block).value();
  holder.log("keeping the computer awake while a phone syncs");
}

}  // namespace

KeepAwake::KeepAwake(std::shared_ptr<const server::SharingActivityBoard> board, SleepBlocker blocker, LineSink log,
                     std::chrono::milliseconds interval, std::chrono::milliseconds linger)
    : board_(std::move(board)),
      linger_(linger),
      holder_(std::make_shared<Holder>(std::move(blocker), std::move(log))),
      task_(interval, interval, [this] { tick(); }) {}

void KeepAwake::tick() {
  // The board only changes while something happens; between changes the last
  // answer holds (a transfer in flight stays in flight).
  if (auto activity = sample_activity(sampler_, *board_)) transfers_ = transfers_in_flight(*activity);
  const bool was_awake = state_.awake;
  state_ = next_keep_awake(state_, transfers_, std::chrono::steady_clock::now(), linger_);
  if (state_.awake == was_awake) return;
  // The lambda keeps the holder and a copy of the flag instead of `this`, so it stays valid when
  // the watch is destroyed before the strand gets to it.
  boost::asio::post(holder_->strand, [holder = holder_, awake = state_.awake] { hold(*holder, awake); });
}

}  // namespace pellora_sync
