#pragma once
// How an HTTP/2 connection closes without losing its last frames. Closing a
// socket that holds unread bytes from the client (its window updates keep
// coming while it reads) makes the system reset the connection and drop what
// is still queued for it. So the sending side is shut, the session's read loop
// drains the client's bytes, and the socket may be closed once the client has
// closed its side (the read loop ends and cancels `poll`), has acknowledged
// everything where the system tells (Linux), or `give_up` has come. Where the
// system can't tell (Windows), only the client's end or `give_up` ends the wait.

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace pellora_sync_server {

// `client_closed` is the read loop's: true once it ended.
boost::asio::awaitable<void> linger(boost::asio::ip::tcp::socket& socket, boost::asio::steady_timer& poll,
                                    std::chrono::steady_clock::time_point give_up, const bool& client_closed);

}  // namespace pellora_sync_server
