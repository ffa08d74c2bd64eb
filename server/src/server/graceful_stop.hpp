#pragma once
// How a server asks its open connections to finish, and learns when the last
// one has.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// One connection's stop request. The connection runs on `executor` (a strand);
// it installs a hook that says what finishing means in its current phase. A stop
// is also how a connection is closed to make room for a new one.
class GracefulStop : public std::enable_shared_from_this<GracefulStop> {
 public:
  explicit GracefulStop(boost::asio::any_io_executor executor, boost::asio::ip::address peer = {})
      : executor_(std::move(executor)), peer_(std::move(peer)) {}

  // Any thread: runs the hook on the connection's executor.
  void request();

  // Connection's executor only.
  bool requested() const { return requested_; }
  // Connection's executor only; runs `hook` at once when a stop was already requested.
  void on_request(std::function<void()> hook);

  // Connection's executor: whether the connection waits for a request, with no
  // request or response in progress. A connection starts idle.
  void set_idle(bool idle);

  // Any thread.
  const boost::asio::ip::address& peer() const { return peer_; }
  bool idle() const { return idle_since_.load() != kBusy; }
  std::chrono::steady_clock::rep idle_since() const { return idle_since_.load(); }

 private:
  friend class ConnectionTracker;
  static constexpr std::chrono::steady_clock::rep kBusy = -1;

  boost::asio::any_io_executor executor_;
  boost::asio::ip::address peer_;
  bool requested_ = false;
  std::function<void()> hook_;
  std::atomic<std::chrono::steady_clock::rep> idle_since_{std::chrono::steady_clock::now().time_since_epoch().count()};
  bool closing_ = false;  // asked to stop to make room; guarded by the tracker's mutex
};

// The open connections of one server. Thread-safe.
class ConnectionTracker {
 public:
  ConnectionTracker();

  // A connection added after stop_all is asked to stop at once.
  void add(const std::shared_ptr<GracefulStop>& connection);
  void remove(const std::shared_ptr<GracefulStop>& connection);
  void stop_all();
  // Makes room for one more connection from `peer` under both caps: when a cap is
  // reached, the connection idle the longest (from `peer`, for the per-address
  // cap) is asked to stop. False, with nothing stopped, when no idle connection
  // can make room.
  bool make_room(const boost::asio::ip::address& peer, std::size_t max_connections,
                 std::size_t max_per_address);
  // Completes once stop_all was called and no connection is left.
  OneshotReceiver<bool> take_all_closed();

 private:
  void notify_if_done(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::set<std::shared_ptr<GracefulStop>> open_;
  bool stopping_ = false;
  std::optional<OneshotSender<bool>> all_closed_;
  std::optional<OneshotReceiver<bool>> all_closed_receiver_;
};

}  // namespace pellora_sync_server
