#pragma once
// HTTP/1.1 with keep-alive over one connection.

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "pellora_sync_server/server_limits.hpp"
#include "net/connection_control.hpp"
#include "net/deadline.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// `buffer` holds bytes already received, and the deadline of the request they
// begin runs on `deadline`, which closes `socket`; the session's later reads
// and writes wait for the client under it too. On a stop request an idle connection closes; a
// request in progress is answered in full first.
boost::asio::awaitable<void> serve_http1(boost::asio::ip::tcp::socket& socket, Deadline& deadline,
                                         boost::beast::flat_buffer buffer, Handler handler,
                                         std::shared_ptr<ConnectionControl> control, ServerLimits limits);

}  // namespace pellora_sync_server
