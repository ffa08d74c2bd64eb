/*
 * Searches table rows for the process on an endpoint, trying listening rows before the rest.
 */
#include "server/port_owner.hpp"

namespace pellora_sync_server {
namespace {

bool holds(const TcpTableRow& row, const boost::asio::ip::tcp::endpoint& endpoint) {
  if (row.local_port != endpoint.port() || row.process_id == 0) return false;
  return row.local_address == endpoint.address() || (row.listening && row.local_address.is_unspecified());
}

}  // namespace

std::optional<std::uint32_t> owning_process(const std::vector<TcpTableRow>& rows,
                                            const boost::asio::ip::tcp::endpoint& endpoint) {
  for (bool listeners : {true, false}) {
    for (const TcpTableRow& row : rows) {
      if (row.listening == listeners && holds(row, endpoint)) return row.process_id;
    }
  }
  return std::nullopt;
}

}  // namespace pellora_sync_server
