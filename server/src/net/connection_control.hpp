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
  friend class ConnectionTracker;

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
  // Guarded by the tracker's mutex:
  bool evicted_ = false;                     // closed to make room
  boost::asio::ip::address evicted_for_;     // the newcomer's address it made room for
};

// The open connections of one server. Thread-safe.
class ConnectionTracker {
 public:
  ConnectionTracker();

  // A connection added after stop_all is asked to stop at once.
  void add(const std::shared_ptr<ConnectionControl>& connection);
  void remove(const std::shared_ptr<ConnectionControl>& connection);
  void stop_all();
  // Closes every connection at once, finishing nothing.
  void abort_all();
  // Makes room for one more connection from `peer` under both caps. When a cap
  // is reached, the connection that has made no progress the longest is closed
  // at once: one from `peer` for the per-address cap; for the global cap, one
  // of the address that holds most (any address when `peer` has none yet, else
  // one that still holds at least as many as `peer` afterwards, so clients that
  // reconnect at once can't take turns at each other's expense). Progress is
  // data moving at the pace (note_moved), so trickling clients qualify. Only a connection without progress for
  // `grace` qualifies (idle for that long, or a client that took nothing of its
  // answer), never one whose handler runs: a newcomer is not closed before its
  // first request. False, with nothing closed, when no connection qualifies, or
  // while a few connections closed for `peer`'s newcomers are still open.
  // The caps count every open connection, closing ones too, except those closed
  // to make room: they are gone within moments, a few per address at most.
  bool make_room(const boost::asio::ip::address& peer, std::size_t max_connections, std::size_t max_per_address,
                 std::chrono::milliseconds grace);
  // Completes once stop_all was called and no connection is left.
  OneshotReceiver<bool> take_all_closed();

 private:
  void notify_if_done(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::set<std::shared_ptr<ConnectionControl>> open_;
  bool stopping_ = false;
  std::optional<OneshotSender<bool>> all_closed_;
  std::optional<OneshotReceiver<bool>> all_closed_receiver_;
};

}  // namespace pellora_sync_server
