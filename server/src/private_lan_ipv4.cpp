/*
 * Finds the machine's own LAN address by letting the system choose a route for a UDP socket, then
 * accepts that address only if it is private. Each failing step returns its own error. The
 * io_context is never run, because the calls are all synchronous.
 */
#include "pellora_sync_server/private_lan_ipv4.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace pellora_sync_server {

Result<boost::asio::ip::address_v4> private_lan_ipv4() {
  namespace ip = boost::asio::ip;
  boost::asio::io_context context;
  ip::udp::socket probe(context);
  boost::system::error_code error;
  probe.open(ip::udp::v4(), error);
  if (!error) probe.bind(ip::udp::endpoint(ip::address_v4::any(), 0), error);
  if (error) return Error{"failed to create route lookup socket", error.message()};
  // Connecting a UDP socket sends nothing: the system only picks the route and
  // the local address it would use towards this public address.
  probe.connect(ip::udp::endpoint(ip::make_address_v4("8.8.8.8"), 80), error);
  if (error) return Error{"failed to determine default IPv4 route", error.message()};
  ip::udp::endpoint local = probe.local_endpoint(error);
  if (error) return Error{"failed to read routed local address", error.message()};
  if (!local.address().is_v4() || !is_private_ipv4(local.address().to_v4())) {
    return Error{"No private LAN IPv4 address is available", ""};
  }
  return local.address().to_v4();
}

bool is_private_ipv4(const boost::asio::ip::address_v4& address) {
  auto octets = address.to_bytes();
  return octets[0] == 10 || (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31) ||
         (octets[0] == 192 && octets[1] == 168);
}

}  // namespace pellora_sync_server
