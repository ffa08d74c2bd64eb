#pragma once
// The local IPv4 address of the default route, accepted only when private.

#include <boost/asio/ip/address_v4.hpp>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// Opens a UDP socket, connects it towards a public address (nothing is sent) and
// reads the local address the system chose.
Result<boost::asio::ip::address_v4> private_lan_ipv4();

// 10/8, 172.16/12 or 192.168/16.
bool is_private_ipv4(const boost::asio::ip::address_v4& address);

}  // namespace pellora_sync_server
