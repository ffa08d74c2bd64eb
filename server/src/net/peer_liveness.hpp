#pragma once
// A peer that vanished (a phone gone from the network, with nothing in flight)
// sends no FIN or reset: only probes tell. The system is asked to probe an
// idle connection and to give up on data left unacknowledged, both within
// `limit`, so such a connection ends by the same deadline as one whose client
// stops reading.

#include <chrono>

#include <boost/asio/ip/tcp.hpp>

namespace pellora_sync_server {

// Keepalive probes from halfway through `limit`, and where the system has it a
// limit on unacknowledged data (Linux TCP_USER_TIMEOUT). Best effort: a system
// without an option keeps its own timers.
void watch_peer_liveness(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds limit);

}  // namespace pellora_sync_server
