#pragma once
// How long a connection may take to send its request, or stay idle between
// requests. Moving the deadline costs a clock read, not a system call: the one
// timer wakes at the time it was last armed for and, if the deadline moved later
// meanwhile, sleeps again until then. A connection with a steady stream of
// requests re-arms the system's timer about once per timeout, not per request.

#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

namespace pellora_sync_server {

struct ReadDeadlineState;

class ReadDeadline {
 public:
  // `socket` is closed when the deadline passes; it must outlive this object
  // while a deadline is set.
  explicit ReadDeadline(boost::asio::ip::tcp::socket& socket);
  ReadDeadline(const ReadDeadline&) = delete;
  ReadDeadline& operator=(const ReadDeadline&) = delete;

  void expires_after(std::chrono::milliseconds timeout);
  void expires_never();

 private:
  std::shared_ptr<ReadDeadlineState> state_;
};

}  // namespace pellora_sync_server
