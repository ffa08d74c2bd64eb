#pragma once
// Cleartext HTTP/2 (prior knowledge) over one connection, framed by nghttp2.
// The session is split by concern: the connection (http2_connection.*), its
// answers and loops (http2_answers.cpp, http2_loops.cpp), the stream table and its
// deadlines, the reset budget, linger, the body frames that glue responses to
// the outbound queue, and the nghttp2 callbacks (http2_callbacks.*).

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "pellora_sync_server/server_limits.hpp"
#include "net/connection_control.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// `received` holds the bytes read so far, the connection preface included. On a
// stop request the session sends GOAWAY and ends once its open streams have.
// Deadlines reset a stream that does not complete its request or whose client
// takes no bytes, and close the connection once idle since its last stream.
boost::asio::awaitable<void> serve_http2(boost::asio::ip::tcp::socket socket, boost::beast::flat_buffer received,
                                         Handler handler, std::shared_ptr<ConnectionControl> control,
                                         ServerLimits limits);

}  // namespace pellora_sync_server
