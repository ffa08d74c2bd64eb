#pragma once
// Opening the listening socket of a sharing server.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace pellora_sync_server {

// Opens, binds and listens. A restart must not be blocked by connections of the
// previous server (still open in a dying process, or in TIME_WAIT), yet no two
// servers may share the port. POSIX: SO_REUSEADDR, which still refuses a second
// listener. Windows: neither option. SO_REUSEADDR there would let another
// socket steal the port, and exclusive address use refuses the bind for as long
// as a connection accepted by the previous listener lingers; the default lets
// the bind through over such connections, still refuses a second listener, and
// keeps other users' sockets from forcing their way onto the port.
// The socket is kept out of programs the process starts.
boost::system::error_code open_listener(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& endpoint);

// Keeps a socket out of programs the process starts: an inherited listener would
// hold the port after the server closed it, an inherited connection would keep
// it open after the server closed it. For sockets made elsewhere (accepted ones).
void keep_from_child_processes(boost::asio::ip::tcp::socket::native_handle_type native_socket);

}  // namespace pellora_sync_server
