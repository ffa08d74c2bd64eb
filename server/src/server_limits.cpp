#include "pellora_sync_server/server_limits.hpp"

#include <algorithm>

namespace pellora_sync_server {
namespace {

// Handles the process keeps for itself beside the runtime's event loops: logs,
// the listener, scans.
constexpr std::uint64_t kReservedFiles = 64;
// Below this the server would be of no use; a limit that low is taken as it is.
constexpr std::size_t kFewestConnections = 4;

}  // namespace

ServerLimits fit_to_open_files(ServerLimits limits, std::uint64_t open_files_limit, std::uint64_t held_by_runtime) {
  std::uint64_t per_connection = 1 + std::uint64_t{limits.max_concurrent_streams};
  std::uint64_t reserved = kReservedFiles + held_by_runtime;
  std::uint64_t usable = open_files_limit > reserved ? open_files_limit - reserved : 0;
  std::uint64_t fitting = std::max<std::uint64_t>(usable / per_connection, kFewestConnections);
  limits.max_connections = static_cast<std::size_t>(std::min<std::uint64_t>(limits.max_connections, fitting));
  limits.max_connections_per_address = std::min(limits.max_connections_per_address, limits.max_connections);
  return limits;
}

}  // namespace pellora_sync_server
