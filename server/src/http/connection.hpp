#pragma once
// One accepted connection: HTTP/2 when it opens with the HTTP/2 connection
// preface, HTTP/1.1 otherwise; both reach the same handler.

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/connection_control.hpp"
#include "pellora_sync_server/server_limits.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// Runs on the socket's executor, which one thread runs (or a strand).
boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, Handler handler,
                                              std::shared_ptr<ConnectionControl> control, ServerLimits limits);

}  // namespace pellora_sync_server
