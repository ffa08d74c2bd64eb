/*
 * Passes one listener from server to server under a single mutex. A server calls take; if it gets
 * neither a listener nor busy, it binds one and registers it with keep, and release ends its hold.
 * Callbacks left by busy takes are moved out under the lock and run after it is dropped, so a
 * callback may call back into this object without deadlock.
 */
#include "server/listener_handover.hpp"

namespace pellora_sync_server {
namespace {

void close(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ignored;
  acceptor.close(ignored);
}

}  // namespace

std::shared_ptr<ListeningSocket> make_listening_socket() { return std::make_shared<ListeningSocket>(); }

// Compares the port with the bound one, as the requested port may be 0: a listener asked for with
// port 0 and bound to 50123 fits a wanted port of 0 or 50123.
bool ListeningSocket::fits(const boost::asio::ip::tcp::endpoint& wanted) const {
  return current_ && current_->requested.address() == wanted.address() &&
         (wanted.port() == 0 || wanted.port() == current_->bound.port());
}

Handover ListeningSocket::take(const boost::asio::ip::tcp::endpoint& wanted, std::function<void()> on_release) {
  std::lock_guard lock(mutex_);
  Handover handover;
  if (!fits(wanted)) {
    retire_locked();
  } else if (held_) {
    handover.busy = true;
    waiting_.push_back(std::move(on_release));
  } else {
    held_ = true;
    handover.listener = current_;
    handover.accepted = std::exchange(accepted_, {});
  }
  return handover;
}

void ListeningSocket::keep(std::shared_ptr<Listener> listener) {
  std::lock_guard lock(mutex_);
  retire_locked();
  current_ = std::move(listener);
  held_ = true;
}

void ListeningSocket::release(const std::shared_ptr<Listener>& listener,
                              std::optional<boost::asio::ip::tcp::socket> accepted) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    // A listener replaced or retired while held is no longer current: held_ may by now describe
    // another server's hold, so it stays untouched.
    if (listener == current_) {
      held_ = false;
      if (accepted) accepted_.push_back(std::move(*accepted));
    } else {
      close(listener->acceptor);
    }
    // All waiters are woken though one at most gets the listener; a later take that finds it busy
    // queues its callback again.
    waiting = std::exchange(waiting_, {});
  }
  for (auto& wake : waiting) wake();
}

void ListeningSocket::retire() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    retire_locked();
    waiting = std::exchange(waiting_, {});
  }
  for (auto& wake : waiting) wake();
}

void ListeningSocket::publish(SharingStatus status) {
  std::lock_guard lock(mutex_);
  // The caller's revision is overwritten, so the count rises by one per publish.
  status.revision = status_.revision + 1;
  status_ = std::move(status);
}

SharingStatus ListeningSocket::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

SharingStatus sharing_status(const ListeningSocket& socket) { return socket.status(); }

// Call with mutex_ held. A held listener is only forgotten here, as its holder may still be
// accepting; release closes it later.
void ListeningSocket::retire_locked() {
  if (current_ && !held_) close(current_->acceptor);
  current_.reset();
  held_ = false;
  accepted_.clear();
}

}  // namespace pellora_sync_server
