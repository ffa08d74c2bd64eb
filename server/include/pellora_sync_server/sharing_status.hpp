#pragma once
// Whether sharing is running, for the host to show at any time: the readiness
// report answers one `set_paths`, but a server may fail later (a restart the
// address watch started) or come up later (a port that was taken became free).

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace pellora_sync_server {

enum class SharingState {
  not_sharing,  // no folder handed over yet (or an empty one)
  starting,     // finding the address, binding
  listening,    // at `address`
  failed,       // not listening; `failure` says why
};

struct SharingStatus {
  SharingState state = SharingState::not_sharing;
  std::optional<boost::asio::ip::tcp::endpoint> address;  // when listening
  // When failed: the text the readiness report carried, for the user.
  std::string failure;
  // When failed because the port is taken: the server keeps trying, and the
  // state turns to listening once the port is free.
  bool retrying = false;
  // Counts the changes, so a reader can tell a new state from one it has shown.
  std::uint64_t revision = 0;

  friend bool operator==(const SharingStatus&, const SharingStatus&) = default;
};

}  // namespace pellora_sync_server
