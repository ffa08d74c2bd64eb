#pragma once
// How a server asks its open connections to finish, and learns when the last
// one has.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/any_io_executor.hpp>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// One connection's stop request. The connection runs on `executor` (a strand);
// it installs a hook that says what finishing means in its current phase.
class GracefulStop : public std::enable_shared_from_this<GracefulStop> {
 public:
  explicit GracefulStop(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  // Any thread: runs the hook on the connection's executor.
  void request();

  // Connection's executor only.
  bool requested() const { return requested_; }
  // Connection's executor only; runs `hook` at once when a stop was already requested.
  void on_request(std::function<void()> hook);

 private:
  boost::asio::any_io_executor executor_;
  bool requested_ = false;
  std::function<void()> hook_;
};

// The open connections of one server. Thread-safe.
class ConnectionTracker {
 public:
  ConnectionTracker();

  // A connection added after stop_all is asked to stop at once.
  void add(const std::shared_ptr<GracefulStop>& connection);
  void remove(const std::shared_ptr<GracefulStop>& connection);
  void stop_all();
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
