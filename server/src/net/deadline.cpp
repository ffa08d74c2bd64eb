/*
 * Keeps the wanted deadline apart from the time the timer is armed for, so that most moves only
 * write a field. `arm` starts a wait and `wake` handles its end: it does nothing, sleeps again or
 * runs the action. The largest time point stands for no deadline. The state has no lock, so calls
 * must not run at the same time as the timer's handler.
 */
#include "net/deadline.hpp"

#include <boost/asio/steady_timer.hpp>

namespace pellora_sync_server {

using Clock = Deadline::Clock;

struct DeadlineState {
  DeadlineState(boost::asio::any_io_executor executor, std::function<void()> action)
      : on_expiry(std::move(action)), timer(std::move(executor)) {}
  std::function<void()> on_expiry;
  boost::asio::steady_timer timer;
  Clock::time_point deadline = Clock::time_point::max();
  bool armed = false;
};

namespace {

void arm(const std::shared_ptr<DeadlineState>& state);

void wake(const std::shared_ptr<DeadlineState>& state) {
  state->armed = false;
  // Unsetting a deadline leaves the timer running, so waking with nothing to do is normal.
  if (state->deadline == Clock::time_point::max()) return;
  if (Clock::now() < state->deadline) return arm(state);
  // Unset before the action runs, so that a deadline set by the action itself is kept.
  state->deadline = Clock::time_point::max();
  state->on_expiry();
}

// The wait holds the state weakly: a wait still queued when the connection ends
// finds nothing and does nothing.
void arm(const std::shared_ptr<DeadlineState>& state) {
  state->armed = true;
  // This cancels a pending wait. One whose handler is already queued with success still reaches
  // `wake`, which finds the deadline ahead and arms again.
  state->timer.expires_at(state->deadline);
  state->timer.async_wait([weak = std::weak_ptr(state)](boost::system::error_code error) {
    auto held = weak.lock();
    // Aborted: re-armed for an earlier time, or the connection ended.
    if (held && error != boost::asio::error::operation_aborted) wake(held);
  });
}

}  // namespace

Deadline::Deadline(boost::asio::any_io_executor executor, std::function<void()> on_expiry)
    : state_(std::make_shared<DeadlineState>(std::move(executor), std::move(on_expiry))) {}

Deadline::Deadline(boost::asio::ip::tcp::socket& socket)
    : Deadline(socket.get_executor(), [&socket] {
        boost::system::error_code ignored;
        socket.close(ignored);
      }) {}

Deadline::~Deadline() = default;

void Deadline::expires_at(Clock::time_point deadline) {
  state_->deadline = deadline;
  if (deadline == Clock::time_point::max()) return;
  // With the timer armed for second 10, a move to second 15 changes only the field, and `wake`
  // sleeps the other 5 seconds. A move to second 4 must arm again, or the action would come 6
  // seconds late.
  if (!state_->armed || deadline < state_->timer.expiry()) arm(state_);
}

void Deadline::expires_by(Clock::time_point deadline) {
  // An unset deadline is the largest time point, so a real one is earlier and takes effect.
  if (deadline < state_->deadline) expires_at(deadline);
}

void Deadline::expires_never() { state_->deadline = Clock::time_point::max(); }

Clock::time_point Deadline::expiry() const { return state_->deadline; }

}  // namespace pellora_sync_server
