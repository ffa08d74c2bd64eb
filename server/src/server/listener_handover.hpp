#pragma once
// How a stopping server hands its open listener to the server replacing it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "pellora_sync_server/listening_socket.hpp"

namespace pellora_sync_server {

// One open listening socket and the endpoint it was asked for (port 0: any).
struct Listener {
  Listener(boost::asio::any_io_executor executor, boost::asio::ip::tcp::endpoint requested)
      : acceptor(std::move(executor)), requested(requested) {}
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::ip::tcp::endpoint requested;
  boost::asio::ip::tcp::endpoint bound;
};

struct Handover {
  std::shared_ptr<Listener> listener;                    // set when taken
  std::vector<boost::asio::ip::tcp::socket> accepted;  // accepted by the previous holder as it stopped
  bool busy = false;  // a server still holds it; it will let go when it sees its stop
};

// Thread-safe. At most one server holds the current listener at a time; the
// others wait for it or bind their own.
class ListeningSocket {
 public:
  // The current listener when it fits `wanted` and nobody holds it. Busy when a
  // server holds it: `on_release` then runs (on any thread) once it is let go.
  // A listener for another address is retired; with none, the caller binds.
  Handover take(const boost::asio::ip::tcp::endpoint& wanted, std::function<void()> on_release);
  // A listener the caller just bound and holds becomes the current one.
  void keep(std::shared_ptr<Listener> listener);
  // The holder stopped accepting. The current listener stays open for the next
  // server, with a connection that arrived during the stop; any other is closed.
  void release(const std::shared_ptr<Listener>& listener, std::optional<boost::asio::ip::tcp::socket> accepted);
  // No server will follow on this address: the listener closes (at once, or when
  // its holder lets go).
  void retire();

  // What the host reads: the servers publish their state as it changes.
  void publish(SharingStatus status);
  SharingStatus status() const;

 private:
  bool fits(const boost::asio::ip::tcp::endpoint& wanted) const;
  void retire_locked();

  mutable std::mutex mutex_;
  std::shared_ptr<Listener> current_;
  bool held_ = false;
  std::vector<boost::asio::ip::tcp::socket> accepted_;
  std::vector<std::function<void()>> waiting_;
  SharingStatus status_;
};

}  // namespace pellora_sync_server
