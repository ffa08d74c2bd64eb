/*
 * Passes stop requests to open connections and reports when the last one is gone. A request is
 * posted to the connection's executor, so the tracker can issue it while holding its mutex and no
 * hook runs under that lock. The mutex guards the set of connections, the stopping flag and the
 * closing marks. The completion is sent once, when stopping has begun and the set is empty.
 */
#include "server/graceful_stop.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/post.hpp>

namespace pellora_sync_server {

void GracefulStop::request() {
  boost::asio::post(executor_, [self = shared_from_this()]() {
    // Repeated requests are dropped; a hook installed later still runs, from on_request.
    if (self->requested_) return;
    self->requested_ = true;
    if (self->hook_) self->hook_();
  });
}

void GracefulStop::on_request(std::function<void()> hook) {
  hook_ = std::move(hook);
  if (requested_ && hook_) hook_();
}

void GracefulStop::set_idle(bool idle) {
  idle_since_ = idle ? std::chrono::steady_clock::now().time_since_epoch().count() : kBusy;
}

ConnectionTracker::ConnectionTracker() {
  auto [sender, receiver] = make_oneshot<bool>();
  all_closed_.emplace(std::move(sender));
  all_closed_receiver_.emplace(std::move(receiver));
}

void ConnectionTracker::add(const std::shared_ptr<GracefulStop>& connection) {
  std::unique_lock lock(mutex_);
  open_.insert(connection);
  if (stopping_) connection->request();
}

void ConnectionTracker::remove(const std::shared_ptr<GracefulStop>& connection) {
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

bool ConnectionTracker::make_room(const boost::asio::ip::address& peer, std::size_t max_connections,
                                  std::size_t max_per_address) {
  std::unique_lock lock(mutex_);
  auto counts = [&](bool only_peer) {
    return std::count_if(open_.begin(), open_.end(), [&](const auto& connection) {
      return !connection->closing_ && (!only_peer || connection->peer() == peer);
    });
  };
  // The idle connection waiting longest, among those from `peer` when asked.
  auto oldest_idle = [&](bool only_peer) {
    GracefulStop* oldest = nullptr;
    for (const auto& connection : open_) {
      if (connection->closing_ || !connection->idle() || (only_peer && connection->peer() != peer)) continue;
      if (!oldest || connection->idle_since() < oldest->idle_since()) oldest = connection.get();
    }
    return oldest;
  };
  std::vector<GracefulStop*> closed;
  auto close_oldest = [&](bool only_peer) {
    GracefulStop* oldest = oldest_idle(only_peer);
    if (!oldest) return false;
    oldest->closing_ = true;  // no longer counted, nor chosen twice
    closed.push_back(oldest);
    return true;
  };
  // The peer's cap comes first, because a connection closed for it also lowers the total. With
  // caps of 10 in all and 2 per address, both reached, marking one idle connection of the peer
  // leaves 9, so the second test passes without closing another.
  bool room = (static_cast<std::size_t>(counts(true)) < max_per_address || close_oldest(true)) &&
              (static_cast<std::size_t>(counts(false)) < max_connections || close_oldest(false));
  for (GracefulStop* connection : closed) {
    if (room) {
      connection->request();
    } else {
      // One was marked for the address cap, but the total cap could not be met: it counts again
      // and stays open.
      connection->closing_ = false;
    }
  }
  return room;
}

OneshotReceiver<bool> ConnectionTracker::take_all_closed() {
  std::unique_lock lock(mutex_);
  return std::move(*all_closed_receiver_);
}

void ConnectionTracker::notify_if_done(std::unique_lock<std::mutex>& lock) {
  if (!stopping_ || !open_.empty() || !all_closed_) return;
  // Taken out under the lock, so a later call finds it empty, and sent after unlocking, so
  // whatever it resumes may use the tracker.
  auto sender = std::move(*all_closed_);
  all_closed_.reset();
  lock.unlock();
  std::move(sender).send(true);
}

}  // namespace pellora_sync_server
