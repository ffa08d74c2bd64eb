#include "app/network_check.hpp"

namespace pellora_sync {

// Network categories and a firewall API of this kind are Windows' own.
std::optional<NetworkCheck> check_network(const std::string&, std::uint16_t) { return std::nullopt; }

}  // namespace pellora_sync
