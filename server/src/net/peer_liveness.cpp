/*
 * Turns one time limit into TCP keepalive settings for a socket: the first probe comes after half
 * the limit, and the others are spread over the rest. The platform and the macros its headers
 * define decide at compile time which options are set. Results are not checked, so a refused
 * option leaves the system's own value in force.
 */
#include "net/peer_liveness.hpp"

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace pellora_sync_server {
namespace {

// Probes an idle peer this many times before the limit (Windows sends ten).
#ifdef _WIN32
constexpr int kProbes = 10;
#else
constexpr int kProbes = 4;
#endif

template <class Value>
void set_tcp_option(boost::asio::ip::tcp::socket& socket, int level, int name, Value value) {
#ifdef _WIN32
  ::setsockopt(socket.native_handle(), level, name, reinterpret_cast<const char*>(&value), sizeof value);
#else
  ::setsockopt(socket.native_handle(), level, name, &value, sizeof value);
#endif
}

}  // namespace

void watch_peer_liveness(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds limit) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::keep_alive(true), ignored);
  // Rounded up to whole seconds, at least one, because the keepalive options below take seconds. A
  // limit of 30 s with four probes gives a first probe at 15 s and 15 / 4 = 3 s between probes, so
  // a silent peer is given up after about 15 + 4 * 3 = 27 s.
  const int seconds = static_cast<int>(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limit).count()));
  const int first_probe = std::max(1, seconds / 2);
  const int between_probes = std::max(1, (seconds - first_probe) / kProbes);
#ifdef _WIN32
  // Windows takes both times in milliseconds; the leading 1 switches keepalive on.
  tcp_keepalive times{1, static_cast<ULONG>(first_probe) * 1000, static_cast<ULONG>(between_probes) * 1000};
  DWORD returned = 0;
  ::WSAIoctl(socket.native_handle(), SIO_KEEPALIVE_VALS, &times, sizeof times, nullptr, 0, &returned, nullptr, nullptr);
#elif defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL)
  set_tcp_option(socket, IPPROTO_TCP, TCP_KEEPIDLE, first_probe);
  set_tcp_option(socket, IPPROTO_TCP, TCP_KEEPINTVL, between_probes);
#endif
#ifdef TCP_KEEPCNT
  set_tcp_option(socket, IPPROTO_TCP, TCP_KEEPCNT, kProbes);
#endif
#ifdef TCP_USER_TIMEOUT
  // This option counts in milliseconds, so the limit goes in unrounded.
  set_tcp_option(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<unsigned>(limit.count()));
#endif
}

}  // namespace pellora_sync_server
