#pragma once
// How the server's coroutines wait: failures come back as values. A wait for a
// peer is limited by the connection's Deadline (net/deadline.hpp).

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pellora_sync_server {

// Completion token: the operation's error code comes back in a tuple, never as
// an exception.
inline constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace pellora_sync_server
