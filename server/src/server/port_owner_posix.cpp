#include "server/port_owner.hpp"

namespace pellora_sync_server {

// Linux names a socket's process only to root or to its owner, by walking every
// process's open files: not worth it for one line of text.
std::optional<PortOwner> port_owner(const boost::asio::ip::tcp::endpoint&) { return std::nullopt; }

}  // namespace pellora_sync_server
