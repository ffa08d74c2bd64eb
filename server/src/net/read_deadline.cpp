/*
 * Closes a socket once its deadline passes, using a single timer that may be armed for an earlier
 * time than the deadline now set. `expires_after` records the new time and arms the timer only
 * when no wait is pending or the pending one would end too late; `wake` then sleeps on or closes
 * the socket. Nothing here locks, so calls belong on the executor that runs the socket's handlers.
 */
#include "net/read_deadline.hpp"

#include <boost/asio/steady_timer.hpp>

namespace pellora_sync_server {

using Clock = std::chrono::steady_clock;

struct ReadDeadlineState {
  explicit ReadDeadlineState(boost::asio::ip::tcp::socket& watched)
      : socket(watched), timer(watched.get_executor()) {}
  boost::asio::ip::tcp::socket& socket;
  boost::asio::steady_timer timer;
  Clock::time_point deadline = Clock::time_point::max();
  bool armed = false;
};

namespace {

void arm(const std::shared_ptr<ReadDeadlineState>& state);

void wake(const std::shared_ptr<ReadDeadlineState>& state) {
  state->armed = false;
  if (state->deadline == Clock::time_point::max()) return;
  if (Clock::now() < state->deadline) return arm(state);
  // Cleared so that the deadline counts as unset until `expires_after` is called again.
  state->deadline = Clock::time_point::max();
  boost::system::error_code ignored;
  state->socket.close(ignored);
}

// The wait holds the state weakly: a wait still queued when the connection ends
// finds nothing and does nothing.
void arm(const std::shared_ptr<ReadDeadlineState>& state) {
  state->armed = true;
  state->timer.expires_at(state->deadline);
  state->timer.async_wait([weak = std::weak_ptr(state)](boost::system::error_code error) {
    auto held = weak.lock();
    // Aborted: re-armed for an earlier time, or the connection ended.
    if (held && error != boost::asio::error::operation_aborted) wake(held);
  });
}

}  // namespace

ReadDeadline::ReadDeadline(boost::asio::ip::tcp::socket& socket)
    : state_(std::make_shared<ReadDeadlineState>(socket)) {}

void ReadDeadline::expires_after(std::chrono::milliseconds timeout) {
  state_->deadline = Clock::now() + timeout;
  // With a timeout of 30 s, a call at second 0 arms the timer for second 30. A call at second 10
  // only moves the deadline to 40, and the wake at 30 sleeps 10 seconds more.
  if (!state_->armed || state_->deadline < state_->timer.expiry()) arm(state_);
}

// The timer is not cancelled, so a later `expires_after` can still use the pending wait.
void ReadDeadline::expires_never() { state_->deadline = Clock::time_point::max(); }

}  // namespace pellora_sync_server
