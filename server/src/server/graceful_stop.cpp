#include "server/graceful_stop.hpp"

#include <boost/asio/post.hpp>

namespace pellora_sync_server {

void GracefulStop::request() {
  boost::asio::post(executor_, [self = shared_from_this()]() {
    if (self->requested_) return;
    self->requested_ = true;
    if (self->hook_) self->hook_();
  });
}

void GracefulStop::on_request(std::function<void()> hook) {
  hook_ = std::move(hook);
  if (requested_ && hook_) hook_();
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
