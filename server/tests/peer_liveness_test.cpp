// A connection's socket is set to find a vanished peer within the send timeout.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "net/peer_liveness.hpp"

namespace pellora_sync_server {
namespace {

// The value starts at -1 and stays there if the option can't be read, so a failed read shows up in
// the checks below as a wrong number.
int option(boost::asio::ip::tcp::socket& socket, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  ::getsockopt(socket.native_handle(), level, name, &value, &size);
  return value;
}

TEST(PeerLiveness, ProbesAndGivesUpWithinTheLimit) {
  boost::asio::io_context context;
  // Port 0 lets the system pick a free port. The kernel completes the connect from its listen
  // queue, so one thread can connect first and accept afterwards.
  boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::address_v4::loopback(), 0});
  boost::asio::ip::tcp::socket client(context);
  client.connect(acceptor.local_endpoint());
  boost::asio::ip::tcp::socket accepted = acceptor.accept();
  watch_peer_liveness(accepted, std::chrono::seconds(60));
  EXPECT_EQ(option(accepted, SOL_SOCKET, SO_KEEPALIVE), 1);
  const int idle = option(accepted, IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = option(accepted, IPPROTO_TCP, TCP_KEEPINTVL);
  const int probes = option(accepted, IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GE(idle, 1);
  // A silent peer is given up after the idle time plus all the unanswered probes; an idle time of
  // 30 with 3 probes 10 seconds apart would just reach 60.
  EXPECT_LE(idle + interval * probes, 60);
  // This option counts in milliseconds, unlike the keepalive ones, which count in seconds.
  EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
}

}  // namespace
}  // namespace pellora_sync_server
