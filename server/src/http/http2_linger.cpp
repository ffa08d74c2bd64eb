/*
 * Shuts the sending side, then alternates between testing the end conditions and sleeping on
 * `poll`; closing the socket is left to the caller.
 */
#include "http/http2_linger.hpp"

#include <algorithm>
#include <optional>

#include "net/asio_waits.hpp"
#include "http/socket_writes.hpp"

namespace pellora_sync_server {
namespace {

using Clock = std::chrono::steady_clock;

// How often a closing connection looks whether the client has everything,
// where the system tells.
constexpr auto kLingerPoll = std::chrono::milliseconds(20);

}  // namespace

boost::asio::awaitable<void> linger(boost::asio::ip::tcp::socket& socket, boost::asio::steady_timer& poll,
                                    Clock::time_point give_up, const bool& client_closed) {
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  while (!client_closed && Clock::now() < give_up) {
    std::optional<std::size_t> unacknowledged = unacknowledged_bytes(socket);
    if (unacknowledged == 0u) break;
    // With a known count above zero it looks again after 20 ms, or at `give_up` if sooner. An
    // empty count differs from 0, so the loop goes on and sleeps until `give_up` or a cancel.
    poll.expires_at(unacknowledged ? std::min(Clock::now() + kLingerPoll, give_up) : give_up);
    co_await poll.async_wait(kNoThrow);
  }
}

}  // namespace pellora_sync_server
