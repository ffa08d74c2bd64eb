/*
 * Hands one socket to a new connection object and finishes when its `run` does.
 */
#include "http/http2_session.hpp"

#include "http/http2_connection.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<void> serve_http2(boost::asio::ip::tcp::socket socket, boost::beast::flat_buffer received,
                                         Handler handler, std::shared_ptr<ConnectionControl> control,
                                         ServerLimits limits) {
  // Must be owned by a shared_ptr: `run` calls `shared_from_this`, which throws otherwise.
  auto connection =
      std::make_shared<Http2Connection>(std::move(socket), std::move(handler), std::move(control), limits);
  co_await connection->run(std::move(received));
}

}  // namespace pellora_sync_server
