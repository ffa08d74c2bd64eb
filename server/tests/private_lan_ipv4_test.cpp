/*
 * Checks is_private_ipv4 with addresses inside the private ranges and with near misses and other
 * special ranges outside them.
 */
#include <gtest/gtest.h>

#include "pellora_sync_server/private_lan_ipv4.hpp"

namespace pellora_sync_server {
namespace {

TEST(IsPrivateIpv4, OnlyTheRfc1918Ranges) {
  for (const char* text : {"10.0.0.1", "10.255.255.255", "172.16.0.1", "172.31.255.254", "192.168.1.20"}) {
    EXPECT_TRUE(is_private_ipv4(boost::asio::ip::make_address_v4(text))) << text;
  }
  for (const char* text : {"172.15.255.255", "172.32.0.1", "192.169.0.1", "100.64.0.1", "169.254.10.10",
                           "203.0.113.5", "127.0.0.1", "0.0.0.0", "11.0.0.1"}) {
    EXPECT_FALSE(is_private_ipv4(boost::asio::ip::make_address_v4(text))) << text;
  }
}

}  // namespace
}  // namespace pellora_sync_server
