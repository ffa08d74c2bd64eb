#include "net/connection_control.hpp"

#include <map>

#include <boost/asio/post.hpp>

namespace pellora_sync_server {
namespace {

// Connections closed for one address's newcomers that may still be open; a
// client reconnecting at once can't keep more sockets than this closing.
constexpr std::size_t kEvictionsInFlight = 4;

}  // namespace

void ConnectionControl::Order::give() {
  if (given) return;
  given = true;
  if (hook) hook();
}

void ConnectionControl::Order::install(std::function<void()> next) {
  hook = std::move(next);
  if (given && hook) hook();
}

void ConnectionControl::request() {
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

void ConnectionControl::begin_work() {
  ++handlers_running_;
  note_progress();
}

void ConnectionControl::end_work() {
  --handlers_running_;
  note_progress();
}

void ConnectionControl::note_progress() {
  auto now = std::chrono::steady_clock::now();
  pace_.restart(now);
  progress_ = now.time_since_epoch().count();
}

void ConnectionControl::note_moved(std::uint64_t bytes) {
  auto now = std::chrono::steady_clock::now();
  if (pace_.moved(bytes, now)) progress_ = now.time_since_epoch().count();
}

ConnectionTracker::ConnectionTracker() {
  auto [sender, receiver] = make_oneshot<bool>();
  all_closed_.emplace(std::move(sender));
  all_closed_receiver_.emplace(std::move(receiver));
}

void ConnectionTracker::add(const std::shared_ptr<ConnectionControl>& connection) {
  std::unique_lock lock(mutex_);
  open_.insert(connection);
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
                                  std::size_t max_per_address, std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  std::map<boost::asio::ip::address, std::size_t> per_address;
  std::size_t open = 0;
  std::size_t evicting_for_peer = 0;
  for (const auto& connection : open_) {
    if (connection->evicted_) {
      evicting_for_peer += connection->evicted_for_ == peer;
      continue;
    }
    ++per_address[connection->peer()];
    ++open;
  }
  const std::size_t from_peer = per_address[peer];
  const bool per_address_full = from_peer >= max_per_address;
  if (!per_address_full && open < max_connections) return true;
  if (evicting_for_peer >= kEvictionsInFlight) return false;
  const auto no_progress_since = (std::chrono::steady_clock::now() - grace).time_since_epoch().count();
  auto may_close = [&](const ConnectionControl& connection) {
    if (connection.evicted_ || connection.working() || connection.last_progress() > no_progress_since) return false;
    if (per_address_full) return connection.peer() == peer;
    return from_peer == 0 || per_address[connection.peer()] > from_peer + 1;
  };
  // The slowest connection of the address that holds most: the one that took
  // nothing at the pace for longest, among those of the biggest holder.
  auto before = [&](const ConnectionControl& candidate, const ConnectionControl& best) {
    std::size_t held = per_address[candidate.peer()], best_held = per_address[best.peer()];
    if (held != best_held) return held > best_held;
    return candidate.last_progress() < best.last_progress();
  };
  ConnectionControl* oldest = nullptr;
  for (const auto& connection : open_) {
    if (may_close(*connection) && (!oldest || before(*connection, *oldest))) oldest = connection.get();
  }
  if (!oldest) return false;
  oldest->evicted_ = true;
  oldest->evicted_for_ = peer;
  oldest->abort();
  return true;
}

OneshotReceiver<bool> ConnectionTracker::take_all_closed() {
  std::unique_lock lock(mutex_);
  return std::move(*all_closed_receiver_);
}

void ConnectionTracker::notify_if_done(std::unique_lock<std::mutex>& lock) {
  if (!stopping_ || !open_.empty() || !all_closed_) return;
  auto sender = std::move(*all_closed_);
  all_closed_.reset();
  lock.unlock();
  std::move(sender).send(true);
}

}  // namespace pellora_sync_server
