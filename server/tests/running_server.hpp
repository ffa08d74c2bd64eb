/*
 * Runs the sharing server as a coroutine on the process's runtime and lets a test thread follow it
 * from start to end. The constructor makes one channel for readiness and one for the stop, gives
 * the coroutine one end of each and keeps the other, while a promise brings back how the run
 * ended. A test learns the port from the readiness report, sends its requests and then stops the
 * server. The destructor stops it too and waits for the end, because the coroutine uses this
 * object.
 */
#pragma once
// A sharing server started in-process on loopback for one test.

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "pellora_sync_server/runtime.hpp"
#include "pellora_sync_server/sharing_server.hpp"

namespace pellora_sync_server::testing {

inline BindAddressProvider loopback_provider() {
  return [] { return Result<boost::asio::ip::address_v4>(boost::asio::ip::address_v4::loopback()); };
}

// A configuration for `shared_dir` on an ephemeral port.
inline SharingConfig ephemeral_config(std::filesystem::path shared_dir) {
  SharingConfig config = make_sharing_config(std::move(shared_dir));
  // With port 0 the system picks a free port, so the real number is known only from the readiness
  // report.
  config.port = 0;
  return config;
}

class RunningServer {
 public:
  // Starts the server; its readiness report is awaited on first use.
  explicit RunningServer(SharingConfig config, BindAddressProvider provider = loopback_provider(),
                         ServerLimits limits = {}, std::shared_ptr<SharingActivityBoard> activity = nullptr,
                         std::shared_ptr<ListeningSocket> listener = nullptr) {
    auto [ready_sender, ready_receiver] = make_oneshot<ServerReady>();
    auto [stop_sender, stop_receiver] = make_oneshot<bool>();
    stop_.emplace(std::move(stop_sender));
    ended_ = ended_promise_.get_future().share();
    boost::asio::co_spawn(
        runtime(),
        [this, config = std::move(config), ready = std::move(ready_sender), stop = std::move(stop_receiver),
         provider = std::move(provider), limits, activity, listener]() mutable -> boost::asio::awaitable<void> {
          Status status = co_await run_sharing_server(std::move(config), std::move(ready), std::move(stop),
                                                      std::move(provider), limits, activity, listener);
          // Must stay the last use of `this`: the destructor waits for this value and then frees
          // the members.
          ended_promise_.set_value(status.ok() ? "" : status.error().message);
        },
        boost::asio::detached);
    ready_.emplace(std::move(ready_receiver));
  }
  ~RunningServer() {
    stop();
    if (!has_ended(std::chrono::seconds(30))) ADD_FAILURE() << "server did not end";
  }

  // The readiness report; none when the channel closed without one.
  const std::optional<ServerReady>& report() {
    // The receiver is waited on once and dropped; later calls return the stored report, even an
    // empty one.
    if (ready_) {
      report_ = ready_->wait();
      ready_.reset();
    }
    return report_;
  }
  // Throws when no report came or when the outcome is a failure text.
  boost::asio::ip::tcp::endpoint endpoint() { return std::get<boost::asio::ip::tcp::endpoint>(report().value().outcome); }
  std::string failure_text() { return std::get<std::string>(report().value().outcome); }
  std::string url(const std::string& target) {
    return "http://127.0.0.1:" + std::to_string(endpoint().port()) + target;
  }

  void stop() {
    // The exchange empties stop_ first, so the destructor's call after a test's own stop does
    // nothing.
    if (stop_) std::move(*std::exchange(stop_, std::nullopt)).send(true);
  }
  void drop_stop_sender() { stop_.reset(); }
  bool has_ended(std::chrono::milliseconds within) { return ended_.wait_for(within) == std::future_status::ready; }
  // Empty for success, else the error message.
  std::string outcome() { return ended_.get(); }

 private:
  std::optional<OneshotSender<bool>> stop_;
  std::promise<std::string> ended_promise_;
  std::shared_future<std::string> ended_;
  std::optional<OneshotReceiver<ServerReady>> ready_;
  std::optional<ServerReady> report_;
};

}  // namespace pellora_sync_server::testing
