/*
 * Keeps a server's open connections, passes stop and abort orders to them, and makes room for
 * newcomers under two caps. An entry's value is empty until its connection is closed for a
 * newcomer, then holds that newcomer's address; such an entry leaves the caps' counts but stays in
 * the map until remove(). Once stopping has begun and the map is empty, the all-closed signal is
 * sent.
 */
#include "server/connection_tracker.hpp"

#include "pellora_sync_server/server_limits.hpp"

namespace pellora_sync_server {

ConnectionTracker::ConnectionTracker() {
  auto [sender, receiver] = make_oneshot<bool>();
  all_closed_.emplace(std::move(sender));
  all_closed_receiver_.emplace(std::move(receiver));
}

void ConnectionTracker::add(const std::shared_ptr<ConnectionControl>& connection) {
  std::unique_lock lock(mutex_);
  // Adds the connection with no newcomer's address; an entry already there keeps its value.
  open_.try_emplace(connection);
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
  for (const auto& [connection, evicted_for] : open_) connection->request();
  notify_if_done(lock);
}

void ConnectionTracker::abort_all() {
  std::unique_lock lock(mutex_);
  for (const auto& [connection, evicted_for] : open_) connection->abort();
}

bool ConnectionTracker::make_room(const boost::asio::ip::address& peer, std::size_t max_connections,
                                  std::size_t max_per_address, std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  std::map<boost::asio::ip::address, std::size_t> per_address;
  std::size_t open = 0;
  std::size_t evicting_for_peer = 0;
  for (const auto& [connection, evicted_for] : open_) {
    if (evicted_for) {
      evicting_for_peer += *evicted_for == peer;
      continue;
    }
    ++per_address[connection->peer()];
    ++open;
  }
  // Indexing adds a zero entry for a peer without connections, so the lookups below find a count.
  const std::size_t from_peer = per_address[peer];
  const bool per_address_full = from_peer >= max_per_address;
  if (!per_address_full && open < max_connections) return true;
  // Counts the evictions made for this address alone, so one peer's reconnects don't use up
  // another's allowance.
  if (evicting_for_peer >= kEvictionsInFlight) return false;
  const auto no_progress_since = (std::chrono::steady_clock::now() - grace).time_since_epoch().count();
  auto may_close = [&](const ConnectionControl& connection) {
    if (connection.working() || connection.last_progress() > no_progress_since) return false;
    if (per_address_full) return connection.peer() == peer;
    // The holder must keep at least as many as the peer will then have. If the peer holds 2, a
    // holder of 3 is spared (2 against 3 afterwards), while a holder of 4 qualifies (3 against 3).
    return from_peer == 0 || per_address[connection.peer()] > from_peer + 1;
  };
  // The slowest connection of the address that holds most: the one that took
  // nothing at the pace for longest, among those of the biggest holder.
  auto before = [&](const ConnectionControl& candidate, const ConnectionControl& best) {
    std::size_t held = per_address[candidate.peer()], best_held = per_address[best.peer()];
    if (held != best_held) return held > best_held;
    return candidate.last_progress() < best.last_progress();
  };
  decltype(open_)::value_type* oldest = nullptr;
  for (auto& entry : open_) {
    if (entry.second || !may_close(*entry.first)) continue;
    if (!oldest || before(*entry.first, *oldest->first)) oldest = &entry;
  }
  if (!oldest) return false;
  // From here on the entry is outside the caps and counts towards this peer's evictions in flight.
  // abort() only posts, so the map does not change under this call.
  oldest->second = peer;
  oldest->first->abort();
  return true;
}

OneshotReceiver<bool> ConnectionTracker::take_all_closed() {
  std::unique_lock lock(mutex_);
  return std::move(*all_closed_receiver_);
}

void ConnectionTracker::notify_if_done(std::unique_lock<std::mutex>& lock) {
  // Called on removal and on stop_all, because the last connection may close after the stop or
  // before it.
  if (!stopping_ || !open_.empty() || !all_closed_) return;
  auto sender = std::move(*all_closed_);
  all_closed_.reset();
  // The waiter is signalled without the mutex held; the caller's lock is already released when
  // this returns.
  lock.unlock();
  std::move(sender).send(true);
}

}  // namespace pellora_sync_server
