#pragma once
// Opening the listening socket of a sharing server.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace pellora_sync_server {

// Opens, binds and listens. A restart must not be blocked by connections of the
// previous server still in TIME_WAIT, yet no two servers may share the port:
// SO_REUSEADDR on POSIX (which still refuses a second listener), exclusive
// address use on Windows (where SO_REUSEADDR would allow port theft).
boost::system::error_code open_listener(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& endpoint);

// Keeps a socket out of programs the process starts: an inherited listener would
// hold the port after the server closed it.
void keep_from_child_processes(boost::asio::ip::tcp::socket::native_handle_type native_socket);

}  // namespace pellora_sync_server
