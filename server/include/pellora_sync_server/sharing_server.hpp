#pragma once
// Starts, runs and stops one sharing server over one configuration.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "pellora_sync_server/listening_socket.hpp"
#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/server_limits.hpp"
#include "pellora_sync_server/sharing_activity.hpp"
#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// The one-shot readiness report: the bound address, or a failure text for the user.
struct ServerReady {
  std::variant<boost::asio::ip::tcp::endpoint, std::string> outcome;
};

// Where the server binds. The application always uses private_lan_ipv4; tests and
// the headless tool may bind elsewhere (loopback).
using BindAddressProvider = std::function<Result<boost::asio::ip::address_v4>()>;

// Runs on the runtime until stopped (a value on `stop`, or its sender dropped) and
// every open connection has finished. Raises the process's open-files limit first
// and fits the connection caps to it.
//
// With `listener`, the listening socket outlives the server: it is taken over
// from the previous server over the same address (which stops accepting when
// stopped) and left open at stop for the next one; a server that does not listen
// there (no folder, another address, no address) closes it. Without it, the
// server binds its own and closes it as soon as it is stopped.
//
// Reports what clients do to `activity` (the host hands every server the same
// board; none: a board of the server's own).
boost::asio::awaitable<Status> run_sharing_server(SharingConfig config,
                                                  std::optional<OneshotSender<ServerReady>> ready,
                                                  OneshotReceiver<bool> stop,
                                                  BindAddressProvider bind_address,
                                                  ServerLimits limits = {},
                                                  std::shared_ptr<SharingActivityBoard> activity = nullptr,
                                                  std::shared_ptr<ListeningSocket> listener = nullptr);

}  // namespace pellora_sync_server
