#pragma once
// How one connection is asked to finish or to close at once, and how it tells
// whether it moves (server/connection_tracker.hpp keeps a server's set of them).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include "net/transfer_pace.hpp"

namespace pellora_sync_server {

// One connection's stop request. The connection runs on `executor` (a strand);
// it installs a hook that says what finishing means in its current phase, and
// one that closes it at once, which is how it makes room for a new connection.
class ConnectionControl : public std::enable_shared_from_this<ConnectionControl> {
 public:
  explicit ConnectionControl(boost::asio::any_io_executor executor, boost::asio::ip::address peer = {})
      : executor_(std::move(executor)), peer_(std::move(peer)) {}

  // Any thread: runs the hook on the connection's executor.
  void request();

  // Connection's executor only.
  bool requested() const { return stop_.given; }
  // Connection's executor only; runs `hook` at once when a stop was already requested.
  void on_request(std::function<void()> hook);

  // Any thread: closes the connection now, finishing nothing.
  void abort();
  // Connection's executor only; runs `hook` at once when an abort came first.
  void on_abort(std::function<void()> hook);

  // Connection's executor: whether the connection waits for a request, with no
  // request or response in progress. A connection starts idle. Either change
  // counts as progress, as does a handler's start or end.
  void set_idle(bool idle);
  // Connection's executor: `bytes` of an answer went to the client; progress
  // only when they keep the pace (see TransferPace).
  void note_moved(std::uint64_t bytes);
  // Connection's executor, before its first answer.
  void pace_by(PaceRule rule) { pace_ = TransferPace(rule); }
  // Connection's executor: a handler starts or ends. While one runs, the
  // connection waits for the server, not its client, and counts as moving.
  void begin_work();
  void end_work();

  // Any thread.
  const boost::asio::ip::address& peer() const { return peer_; }
  bool idle() const { return idle_.load(); }
  bool working() const { return handlers_running_.load() > 0; }
  std::chrono::steady_clock::rep last_progress() const { return progress_.load(); }

 private:
  // One kind of order (a stop, an abort): given once, carried out by the hook in
  // place when it comes, or by the next hook installed.
  struct Order {
    bool given = false;
    std::function<void()> hook;
    void give();
    void install(std::function<void()> next);
  };

  void note_progress();

  boost::asio::any_io_executor executor_;
  boost::asio::ip::address peer_;
  Order stop_;
  Order abort_;
  std::atomic<bool> idle_{true};
  std::atomic<int> handlers_running_{0};
  TransferPace pace_;  // connection's executor only
  // When it last made progress: became idle or busy, or an answer's bytes moved.
  std::atomic<std::chrono::steady_clock::rep> progress_{std::chrono::steady_clock::now().time_since_epoch().count()};
};

}  // namespace pellora_sync_server
