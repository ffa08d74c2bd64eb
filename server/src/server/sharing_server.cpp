#include "pellora_sync_server/sharing_server.hpp"

#include <chrono>
#include <cstdio>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "pellora_sync_server/logging.hpp"
#include "server/connection.hpp"
#include "server/graceful_stop.hpp"
#include "server/listener.hpp"
#include "server/request_tracing_layer.hpp"
#include "server/router.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

constexpr auto kBindRetryDelay = 100ms;
// A port that stays taken (by another program) must not keep the host waiting.
constexpr auto kBindRetryLimit = 10s;
constexpr auto kAcceptRetryDelay = 1s;
constexpr std::string_view kNoAddressText =
    "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network.";

void print_line(const std::string& line) { print_error_line(kServerTarget, line); }

void report(std::optional<OneshotSender<ServerReady>>& ready, ServerReady outcome) {
  if (!ready) return;
  OneshotSender<ServerReady> sender = std::move(*ready);
  ready.reset();
  std::move(sender).send(std::move(outcome));  // a host that stopped waiting gets nothing
}

bool peer_went_away(const boost::system::error_code& error) {
  return error == asio::error::connection_refused || error == asio::error::connection_aborted ||
         error == asio::error::connection_reset;
}

// What the stop watcher and the server task share; used only on the server's strand.
struct ServerState {
  explicit ServerState(const asio::any_io_executor& strand) : acceptor(strand), timer(strand) {}

  void stop() {
    stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);  // frees the port at once
    timer.cancel();
    connections.stop_all();
  }

  tcp::acceptor acceptor;
  asio::steady_timer timer;
  ConnectionTracker connections;
  bool stopping = false;
};

asio::awaitable<void> accept_connections(std::shared_ptr<ServerState> state, Handler handler,
                                         asio::any_io_executor connection_executor, ServerLimits limits,
                                         std::shared_ptr<SharingActivityBoard> activity) {
  while (!state->stopping) {
    auto [error, socket] = co_await state->acceptor.async_accept(asio::make_strand(connection_executor), kNoThrow);
    if (state->stopping) break;
    if (error) {
      if (peer_went_away(error)) continue;
      server_log().error("accept error: {}", error.message());
      state->timer.expires_after(kAcceptRetryDelay);
      co_await state->timer.async_wait(kNoThrow);
      continue;
    }
    boost::system::error_code ignored;
    keep_from_child_processes(socket.native_handle());
    tcp::endpoint peer = socket.remote_endpoint(ignored);
    if (!state->connections.make_room(peer.address(), limits.max_connections, limits.max_connections_per_address)) {
      server_log().debug("refused a connection from {}: too many busy connections", peer.address().to_string());
      socket.close(ignored);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ignored);
    auto stop = std::make_shared<GracefulStop>(socket.get_executor(), peer.address());
    state->connections.add(stop);
    DeviceHandle device = activity->connection_opened(peer.address().to_string());
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_connection(std::move(socket), handler, stop, limits),
                   [state, stop, activity, device](std::exception_ptr failure) {
                     if (failure) server_log().error("connection ended by an unexpected failure");
                     activity->connection_closed(device);
                     state->connections.remove(stop);
                   });
  }
}

// Wrapped in optional: co_spawn's result must be default-constructible.
asio::awaitable<std::optional<Status>> serve(SharingConfig config, std::optional<OneshotSender<ServerReady>> ready,
                              OneshotReceiver<bool> stop, BindAddressProvider bind_address,
                              asio::any_io_executor connection_executor, ServerLimits limits,
                              std::shared_ptr<SharingActivityBoard> activity) {
  asio::any_io_executor strand = co_await asio::this_coro::executor;
  auto state = std::make_shared<ServerState>(strand);
  Handler router = build_handler_chain(config, activity);

  Result<asio::ip::address_v4> address = bind_address();
  if (!address) {
    print_line("Failed to determine private LAN bind address: " + address.error().message);
    report(ready, ServerReady{std::string(kNoAddressText)});
    co_return Done{};
  }
  // A value or a dropped sender both mean stop.
  stop.async_receive(asio::bind_executor(strand, [state](std::optional<bool>) { state->stop(); }));

  const tcp::endpoint endpoint(address.value(), config.port);
  const std::string ip = address.value().to_string();
  const std::string where = ip + ":" + std::to_string(config.port);
  const std::string start_failure = "Could not start local sharing on " + where;
  const auto give_up_at = std::chrono::steady_clock::now() + kBindRetryLimit;
  while (true) {
    if (state->stopping) {
      report(ready, ServerReady{start_failure});
      co_return Done{};
    }
    boost::system::error_code error = open_listener(state->acceptor, endpoint);
    if (!error) break;
    if (error == asio::error::address_in_use && std::chrono::steady_clock::now() < give_up_at) {
      print_line("Port " + std::to_string(config.port) + " on " + ip + " in use, retrying in 100ms...");
      state->timer.expires_after(kBindRetryDelay);
      co_await state->timer.async_wait(kNoThrow);
      continue;
    }
    print_line("Failed to bind to " + where + ": " + error.message());
    report(ready, ServerReady{start_failure});
    co_return Done{};
  }

  boost::system::error_code error;
  tcp::endpoint local = state->acceptor.local_endpoint(error);
  if (error) {
    state->stop();
    co_return Error{"failed to read the listener's local address", error.message()};
  }
  report(ready, ServerReady{local});

  OneshotReceiver<bool> all_closed = state->connections.take_all_closed();
  co_await accept_connections(state, router, connection_executor, limits, std::move(activity));
  co_await all_closed.async_receive(asio::use_awaitable);
  co_return Done{};
}

}  // namespace

asio::awaitable<Status> run_sharing_server(SharingConfig config, std::optional<OneshotSender<ServerReady>> ready,
                                           OneshotReceiver<bool> stop, BindAddressProvider bind_address,
                                           ServerLimits limits, std::shared_ptr<SharingActivityBoard> activity) {
  if (config.shared_dir.empty()) co_return Done{};
  if (!activity) activity = std::make_shared<SharingActivityBoard>();
  limits = fit_to_open_files(limits, raise_open_files_limit());
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::optional<Status> outcome = co_await asio::co_spawn(
      asio::make_strand(executor),
      serve(std::move(config), std::move(ready), std::move(stop), std::move(bind_address), executor, limits,
            std::move(activity)),
      asio::use_awaitable);
  co_return std::move(*outcome);
}

}  // namespace pellora_sync_server
