#pragma once
// How a server asks its open connections to finish, makes room for newcomers
// under its caps, and learns when the last connection has closed.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "pellora_sync_server/vocabulary.hpp"
#include "net/connection_control.hpp"

namespace pellora_sync_server {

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
  // Every open connection, with the newcomer's address it was closed to make
  // room for, once it was.
  std::map<std::shared_ptr<ConnectionControl>, std::optional<boost::asio::ip::address>> open_;
  bool stopping_ = false;
  std::optional<OneshotSender<bool>> all_closed_;
  std::optional<OneshotReceiver<bool>> all_closed_receiver_;
};

}  // namespace pellora_sync_server
