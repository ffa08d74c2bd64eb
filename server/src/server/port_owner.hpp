#pragma once
// Which program holds a TCP port, for the text shown when the port is taken.

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "server/start_failure.hpp"

namespace pellora_sync_server {

// The process listening on `endpoint` (or on any address with its port), else
// one with a connection on that local address and port. None when no process
// is known to hold it, or where the system does not tell (only Windows does).
std::optional<PortOwner> port_owner(const boost::asio::ip::tcp::endpoint& endpoint);

// One row of the system's IPv4 TCP table.
struct TcpTableRow {
  boost::asio::ip::address_v4 local_address;
  unsigned short local_port = 0;
  bool listening = false;
  std::uint32_t process_id = 0;  // 0 for TIME_WAIT rows, which belong to no process
};

// The process `port_owner` names from the rows: a listener first, then a
// connection; none for a port only TIME_WAIT rows hold.
std::optional<std::uint32_t> owning_process(const std::vector<TcpTableRow>& rows,
                                            const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace pellora_sync_server
