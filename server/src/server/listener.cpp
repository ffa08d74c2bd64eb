#include "server/listener.hpp"

#include <boost/asio/socket_base.hpp>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#endif

namespace pellora_sync_server {

boost::system::error_code open_listener(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (error) return error;
#ifdef _WIN32
  BOOL exclusive = TRUE;
  if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
    error.assign(::WSAGetLastError(), boost::system::system_category());
  }
#else
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
  keep_from_child_processes(acceptor.native_handle());
#endif
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  return error;
}

void keep_from_child_processes(boost::asio::ip::tcp::socket::native_handle_type native_socket) {
#ifndef _WIN32
  ::fcntl(native_socket, F_SETFD, FD_CLOEXEC);
#endif
}

}  // namespace pellora_sync_server
