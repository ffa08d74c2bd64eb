/*
 * Takes a closed acceptor to a listening one. open_listener gets a socket from the platform's
 * open_socket, then binds and listens, each step running only if the one before succeeded, so the
 * error returned is that of the first failing step. Both platforms mark the socket as not
 * inherited before it is bound.
 */
#include "server/listener.hpp"

#include <boost/asio/socket_base.hpp>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#endif

namespace pellora_sync_server {
namespace {

#ifdef _WIN32
// Made non-inheritable from the start, so no program started by another thread
// in the meantime gets it either.
boost::system::error_code open_socket(boost::asio::ip::tcp::acceptor& acceptor,
                                      const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code error;
  // Overlapped mode is required: Asio runs its asynchronous accepts on Windows as overlapped
  // operations.
  SOCKET made = ::WSASocketW(endpoint.protocol().family(), SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (made == INVALID_SOCKET) {
    error.assign(::WSAGetLastError(), boost::system::system_category());
    return error;
  }
  acceptor.assign(endpoint.protocol(), made, error);
  // After a failed assign the acceptor does not own the handle, so it has to be closed here or it
  // would leak.
  if (error) ::closesocket(made);
  return error;
}
#else
boost::system::error_code open_socket(boost::asio::ip::tcp::acceptor& acceptor,
                                      const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  // Must come before the bind, which is where the option takes effect.
  if (!error) acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
  if (!error) keep_from_child_processes(acceptor.native_handle());
  return error;
}
#endif

}  // namespace

boost::system::error_code open_listener(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code error = open_socket(acceptor, endpoint);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  // A failure leaves the acceptor closed, and the separate error variable keeps close from
  // overwriting the cause.
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  return error;
}

void keep_from_child_processes(boost::asio::ip::tcp::socket::native_handle_type native_socket) {
#ifdef _WIN32
  ::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(native_socket)), HANDLE_FLAG_INHERIT, 0);
#else
  ::fcntl(native_socket, F_SETFD, FD_CLOEXEC);
#endif
}

}  // namespace pellora_sync_server
