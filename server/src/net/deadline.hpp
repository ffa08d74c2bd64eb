#pragma once
// A connection's deadline: one timer, moved by a clock read rather than a system
// call. The timer wakes at the time it was last armed for and, if the deadline
// moved later meanwhile, sleeps again until then; only a deadline moved earlier
// re-arms it. A connection with a steady stream of requests or writes re-arms
// the system's timer about once per timeout, not per request or per write.
// When the deadline passes, its action runs once (closing the socket, which
// ends every wait on it), and the deadline is unset until it is set again.

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace pellora_sync_server {

struct DeadlineState;

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // Runs `on_expiry` on `executor` when the deadline passes; the action may set
  // the deadline again.
  Deadline(boost::asio::any_io_executor executor, std::function<void()> on_expiry);
  // Closes `socket` when the deadline passes; the socket must outlive this
  // object while a deadline is set.
  explicit Deadline(boost::asio::ip::tcp::socket& socket);
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline();

  void expires_at(Clock::time_point deadline);
  void expires_after(std::chrono::milliseconds timeout) { expires_at(Clock::now() + timeout); }
  // The deadline becomes `deadline` when that is earlier than the one set.
  void expires_by(Clock::time_point deadline);
  void expires_never();
  Clock::time_point expiry() const;

 private:
  std::shared_ptr<DeadlineState> state_;
};

}  // namespace pellora_sync_server
