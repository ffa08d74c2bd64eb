/*
 * Carries stop and abort orders to connections, and tracks a server's open ones for shutdown and
 * for room under its caps. A control posts an order to its own executor, where the hook runs,
 * whether it was installed before or after the order. The tracker holds the open set under one
 * mutex, passes orders on, and signals once when stopping has begun and the set is empty. The
 * progress times the controls record decide which connection make_room closes.
 */
#include "server/connection_control.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/post.hpp>

namespace pellora_sync_server {
namespace {

constexpr std::size_t kEvictionsInFlight = 8;

}  // namespace

// The flag is set before the hook runs, so a repeated order does nothing, and an order without a
// hook yet is remembered for install.
void ConnectionControl::Order::give() {
  if (given) return;
  given = true;
  if (hook) hook();
}

void ConnectionControl::Order::install(std::function<void()> next) {
  hook = std::move(next);
  // The order came before its hook, so it is carried out now instead of being lost.
  if (given && hook) hook();
}

void ConnectionControl::request() {
  // Posting lets other threads give the order while the flag and hook are used on the executor
  // without a lock. The captured pointer keeps the control alive until the posted step has run.
  boost::asio::post(executor_, [self = shared_from_this()] { self->stop_.give(); });
}

void ConnectionControl::on_request(std::function<void()> hook) { stop_.install(std::move(hook)); }

void ConnectionControl::abort() {
  boost::asio::post(executor_, [self = shared_from_this()] { self->abort_.give(); });
}

void ConnectionControl::on_abort(std::function<void()> hook) { abort_.install(std::move(hook)); }

void ConnectionControl::set_idle(bool idle) {
  idle_ = idle;
  note_progress();
}

// Needs a matching end_work, since the handlers are counted.
void ConnectionControl::begin_work() {
  ++handlers_running_;
  note_progress();
}

void ConnectionControl::end_work() {
  --handlers_running_;
  // Restarts the clock as the handler ends, so the time it ran does not count as a stall.
  note_progress();
}

void ConnectionControl::note_progress() { progress_ = std::chrono::steady_clock::now().time_since_epoch().count(); }

ConnectionTracker::ConnectionTracker() {
  auto [sender, receiver] = make_oneshot<bool>();
  all_closed_.emplace(std::move(sender));
  all_closed_receiver_.emplace(std::move(receiver));
}

void ConnectionTracker::add(const std::shared_ptr<ConnectionControl>& connection) {
  std::unique_lock lock(mutex_);
  open_.insert(connection);
  // request() only posts, so no hook runs while mutex_ is held.
  if (stopping_) connection->request();
}

void ConnectionTracker::remove(const std::shared_ptr<ConnectionControl>& connection) {
  std::unique_lock lock(mutex_);
  open_.erase(connection);
  notify_if_done(lock);
}

void ConnectionTracker::stop_all() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (const auto& connection : open_) connection->request();
  notify_if_done(lock);
}

void ConnectionTracker::abort_all() {
  std::unique_lock lock(mutex_);
  for (const auto& connection : open_) connection->abort();
}

bool ConnectionTracker::make_room(const boost::asio::ip::address& peer, std::size_t max_connections,
                                  std::size_t max_per_address, std::chrono::milliseconds stall_grace) {
  std::unique_lock lock(mutex_);
  // Connections closed to make room are gone within moments; while many still
  // are, no more are closed, so the open sockets stay near the caps.
  const auto evicting = static_cast<std::size_t>(
      std::count_if(open_.begin(), open_.end(), [](const auto& connection) { return connection->evicted_; }));
  auto counts = [&](bool only_peer) {
    return static_cast<std::size_t>(std::count_if(open_.begin(), open_.end(), [&](const auto& connection) {
      return !connection->evicted_ && (!only_peer || connection->peer() == peer);
    }));
  };
  const auto stalled_before = (std::chrono::steady_clock::now() - stall_grace).time_since_epoch().count();
  // The connection without progress the longest, among those from `peer` when asked.
  auto least_progress = [&](bool only_peer) {
    ConnectionControl* oldest = nullptr;
    for (const auto& connection : open_) {
      if (connection->evicted_ || (only_peer && connection->peer() != peer)) continue;
      // An idle connection qualifies however recent its progress. Any other qualifies when no
      // handler runs and its last progress is at least stall_grace old.
      bool moving = connection->working() || connection->last_progress() > stalled_before;
      if (!connection->idle() && moving) continue;
      if (!oldest || connection->last_progress() < oldest->last_progress()) oldest = connection.get();
    }
    return oldest;
  };
  std::vector<ConnectionControl*> evicted;
  auto evict = [&](bool only_peer) {
    if (evicting + evicted.size() >= kEvictionsInFlight) return false;
    ConnectionControl* oldest = least_progress(only_peer);
    if (!oldest) return false;
    oldest->evicted_ = true;  // not chosen twice
    evicted.push_back(oldest);
    return true;
  };
  // The per-address cap goes first, because closing one of the peer's own connections also lowers
  // the total. With caps of 4 and 10 and a peer holding 4 of 10, one eviction leaves 3 and 9, and
  // the second check passes without another. Nothing is aborted until both checks have passed;
  // otherwise the marks are taken back.
  bool room = (counts(true) < max_per_address || evict(true)) && (counts(false) < max_connections || evict(false));
  for (ConnectionControl* connection : evicted) {
    if (room) {
      connection->abort();
    } else {
      connection->evicted_ = false;
    }
  }
  return room;
}

OneshotReceiver<bool> ConnectionTracker::take_all_closed() {
  std::unique_lock lock(mutex_);
  // Moves the receiver out, so this is to be called once.
  return std::move(*all_closed_receiver_);
}

void ConnectionTracker::notify_if_done(std::unique_lock<std::mutex>& lock) {
  if (!stopping_ || !open_.empty() || !all_closed_) return;
  // Emptying all_closed_ under the lock makes the signal go out once. The lock is released before
  // sending, so callers must not touch guarded state after this method.
  auto sender = std::move(*all_closed_);
  all_closed_.reset();
  lock.unlock();
  std::move(sender).send(true);
}

}  // namespace pellora_sync_server
