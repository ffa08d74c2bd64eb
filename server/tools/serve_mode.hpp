#pragma once
// The serving mode of pellora-sync-serve.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace pellora_sync_server {

struct ServeOptions {
  std::filesystem::path shared_dir;
  std::vector<std::string> roots;
  bool allow_linked_folders = false;
  bool verbose = false;
  // Without it the tool binds like the application: private LAN address, port 41324.
  std::optional<boost::asio::ip::tcp::endpoint> bind;
};

// "IP:PORT" with a dotted IPv4 address; none for anything else.
std::optional<boost::asio::ip::tcp::endpoint> parse_bind_address(std::string_view text);

// Serves until SIGINT or SIGTERM (on Windows: any console control event);
// prints "listening on IP:PORT" once listening.
// 0 after a graceful stop, 1 when the server could not start or failed.
int run_serve_mode(const ServeOptions& options);

}  // namespace pellora_sync_server
