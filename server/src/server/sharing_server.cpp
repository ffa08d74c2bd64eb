#include "pellora_sync_server/sharing_server.hpp"

#include <chrono>
#include <cstdio>
#include <functional>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/runtime.hpp"
#include "net/asio_waits.hpp"
#include "http/connection.hpp"
#include "server/connection_tracker.hpp"
#include "server/listener.hpp"
#include "server/listener_handover.hpp"
#include "server/port_owner.hpp"
#include "server/start_failure.hpp"
#include "routes/router.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kBindRetryDelay = 100ms;
// A port that stays taken (by another program) must not keep the host waiting:
// after this long the failure is reported, and the port is then tried in the
// background, without a line each time.
constexpr auto kBindRetryLimit = 10s;
constexpr auto kBackgroundBindDelay = 1s;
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

SharingStatus status_of(SharingState state, std::optional<tcp::endpoint> address = std::nullopt,
                        std::string failure = {}, bool retrying = false) {
  SharingStatus status;
  status.state = state;
  status.address = address;
  status.failure = std::move(failure);
  status.retrying = retrying;
  return status;
}

bool peer_went_away(const boost::system::error_code& error) {
  return error == asio::error::connection_refused || error == asio::error::connection_aborted ||
         error == asio::error::connection_reset;
}

// What the stop watcher and the server task share; used only on the server's strand.
struct ServerState : std::enable_shared_from_this<ServerState> {
  ServerState(const asio::any_io_executor& strand, std::shared_ptr<ListeningSocket> shared,
              std::chrono::milliseconds drain_timeout)
      : hands_listener_over(shared != nullptr),
        listening_socket(hands_listener_over ? std::move(shared) : make_listening_socket()),
        timer(strand),
        drain_deadline(strand),
        drain_timeout(drain_timeout) {}

  // A server told to stop no longer speaks for the sharing: its successor does.
  void publish(SharingStatus status) {
    if (!stopping) listening_socket->publish(std::move(status));
  }

  void stop() {
    if (stopping) return;
    stopping = true;
    boost::system::error_code ignored;
    if (listener) listener->acceptor.cancel(ignored);  // the accept loop ends and lets go of it
    timer.cancel();
    connections.stop_all();
    drain_deadline.expires_after(drain_timeout);
    drain_deadline.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
      if (error) return;  // drained in time
      server_log().debug("closing the connections still open {} ms after the stop", self->drain_timeout.count());
      self->connections.abort_all();
    });
  }

  // Whether the listener is kept open for the next server; a server of its own
  // closes it at stop, which frees the port at once.
  const bool hands_listener_over;
  std::shared_ptr<ListeningSocket> listening_socket;
  std::shared_ptr<Listener> listener;
  std::vector<tcp::socket> handed_over;  // accepted by the previous server as it stopped
  asio::steady_timer timer;
  asio::steady_timer drain_deadline;
  const std::chrono::milliseconds drain_timeout;
  ConnectionTracker connections;
  bool stopping = false;
};

void admit(const std::shared_ptr<ServerState>& state, tcp::socket socket, const Handler& handler,
           const ServerLimits& limits, const std::shared_ptr<SharingActivityBoard>& activity) {
  boost::system::error_code ignored;
  keep_from_child_processes(socket.native_handle());
  tcp::endpoint peer = socket.remote_endpoint(ignored);
  if (!state->connections.make_room(peer.address(), limits.max_connections, limits.max_connections_per_address,
                                      limits.stall_grace)) {
    server_log().debug("refused a connection from {}: too many busy connections", peer.address().to_string());
    socket.close(ignored);
    return;
  }
  socket.set_option(tcp::no_delay(true), ignored);
  auto control = std::make_shared<ConnectionControl>(socket.get_executor(), peer.address());
  state->connections.add(control);
  DeviceHandle device = activity->connection_opened(peer.address().to_string());
  auto executor = socket.get_executor();
  asio::co_spawn(executor, serve_connection(std::move(socket), handler, control, limits),
                 [state, control, activity, device](std::exception_ptr failure) {
                   if (failure) server_log().error("connection ended by an unexpected failure");
                   activity->connection_closed(device);
                   state->connections.remove(control);
                 });
}

// Accepts until stopped. A connection accepted while the stop came in is given
// back, for the next server to serve.
asio::awaitable<std::optional<tcp::socket>> accept_connections(std::shared_ptr<ServerState> state, Handler handler,
                                                               ServerLimits limits,
                                                               std::shared_ptr<SharingActivityBoard> activity) {
  for (tcp::socket& socket : std::exchange(state->handed_over, {})) {
    admit(state, std::move(socket), handler, limits, activity);
  }
  while (!state->stopping) {
    auto [error, socket] =
        co_await state->listener->acceptor.async_accept(next_connection_executor(), kNoThrow);
    if (state->stopping) {
      if (!error) co_return std::move(socket);
      break;
    }
    if (error) {
      if (peer_went_away(error)) continue;
      server_log().error("accept error: {}", error.message());
      state->timer.expires_after(kAcceptRetryDelay);
      co_await state->timer.async_wait(kNoThrow);
      continue;
    }
    admit(state, std::move(socket), handler, limits, activity);
  }
  co_return std::nullopt;
}

// How far getting a listener went.
enum class Acquired {
  taken_over,  // the previous server's, already bound and listening
  bound,       // one of this server's own
  failed,      // binding failed for another reason than a taken port
  stopped,     // the stop came first
};

// Takes over the listener the previous server kept open for `endpoint` (waiting
// while that server still holds it: it lets go as soon as it sees its stop), or
// binds one of its own. A taken port is tried again every 100 ms with a line
// each time until `report_at`; then `still_taken` runs once (the failure is
// reported) and the port is tried quietly every second until it is free or the
// server is stopped, so sharing comes back by itself.
asio::awaitable<Acquired> acquire_listener(std::shared_ptr<ServerState> state, tcp::endpoint endpoint,
                                           asio::any_io_executor io, std::chrono::steady_clock::time_point report_at,
                                           boost::system::error_code& error,
                                           std::function<void(const boost::system::error_code&)> still_taken) {
  bool reported = false;
  while (!state->stopping) {
    Handover handover = state->listening_socket->take(endpoint, [weak = std::weak_ptr(state)] {
      if (auto waiting = weak.lock()) asio::post(waiting->timer.get_executor(), [waiting] { waiting->timer.cancel(); });
    });
    if (handover.listener) {
      state->listener = std::move(handover.listener);
      state->handed_over = std::move(handover.accepted);
      co_return Acquired::taken_over;
    }
    if (!handover.busy) {
      auto listener = std::make_shared<Listener>(io, endpoint);
      error = open_listener(listener->acceptor, endpoint);
      if (!error) {
        state->listener = std::move(listener);
        co_return Acquired::bound;
      }
      if (error != asio::error::address_in_use) co_return Acquired::failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < report_at) {
      if (handover.busy) {
        state->timer.expires_at(report_at);  // woken when the holder lets go
      } else {
        print_line("Port " + std::to_string(endpoint.port()) + " on " + endpoint.address().to_string() +
                   " in use, retrying in 100ms...");
        state->timer.expires_after(kBindRetryDelay);
      }
    } else {
      if (!reported) {
        reported = true;
        still_taken(handover.busy ? boost::system::error_code(asio::error::address_in_use) : error);
      }
      state->timer.expires_after(kBackgroundBindDelay);
    }
    co_await state->timer.async_wait(kNoThrow);
  }
  co_return Acquired::stopped;
}

// Wrapped in optional: co_spawn's result must be default-constructible.
asio::awaitable<std::optional<Status>> serve(SharingConfig config, std::optional<OneshotSender<ServerReady>> ready,
                                             OneshotReceiver<bool> stop, BindAddressProvider bind_address,
                                             asio::any_io_executor listener_executor, ServerLimits limits,
                                             std::shared_ptr<SharingActivityBoard> activity,
                                             std::shared_ptr<ListeningSocket> shared_listener) {
  asio::any_io_executor strand = co_await asio::this_coro::executor;
  auto state = std::make_shared<ServerState>(strand, std::move(shared_listener), limits.drain_timeout);
  Handler router = build_handler_chain(config, activity);

  state->publish(status_of(SharingState::starting));
  Result<asio::ip::address_v4> address = bind_address();
  if (!address) {
    state->listening_socket->retire();
    print_line("Failed to determine private LAN bind address: " + address.error().message);
    state->publish(status_of(SharingState::failed, std::nullopt, std::string(kNoAddressText)));
    report(ready, ServerReady{std::string(kNoAddressText)});
    co_return Done{};
  }
  // A value or a dropped sender both mean stop.
  stop.async_receive(asio::bind_executor(strand, [state](std::optional<bool>) { state->stop(); }));

  const tcp::endpoint endpoint(address.value(), config.port);
  const std::string where = address.value().to_string() + ":" + std::to_string(config.port);
  bool failure_reported = false;
  auto failed = [&](const boost::system::error_code& error, PortProblem problem, std::optional<PortOwner> owner) {
    failure_reported = true;
    print_line("Failed to bind to " + where + ": " + error.message());
    std::string text = start_failure_text(where, problem, owner);
    // The state first: a host that got the report reads it already.
    state->publish(status_of(SharingState::failed, std::nullopt, text, problem == PortProblem::in_use));
    report(ready, ServerReady{std::move(text)});
  };
  boost::system::error_code error;
  const Acquired acquired = co_await acquire_listener(
      state, endpoint, listener_executor, std::chrono::steady_clock::now() + kBindRetryLimit, error,
      [&](const boost::system::error_code& taken) { failed(taken, PortProblem::in_use, port_owner(endpoint)); });
  if (acquired == Acquired::failed) failed(error, port_problem(error), std::nullopt);
  if (acquired == Acquired::stopped) report(ready, ServerReady{start_failure_text(where, PortProblem::other, {})});
  if (acquired == Acquired::failed || acquired == Acquired::stopped) co_return Done{};
  if (acquired == Acquired::bound) {
    state->listener->bound = state->listener->acceptor.local_endpoint(error);
    if (error) {
      boost::system::error_code ignored;
      state->listener->acceptor.close(ignored);
      co_return Error{"failed to read the listener's local address", error.message()};
    }
    state->listening_socket->keep(state->listener);
  }
  if (failure_reported) {
    print_line("Port " + std::to_string(endpoint.port()) + " on " + endpoint.address().to_string() +
               " free again, sharing started");
  }
  state->publish(status_of(SharingState::listening, state->listener->bound));
  report(ready, ServerReady{state->listener->bound});

  OneshotReceiver<bool> all_closed = state->connections.take_all_closed();
  std::optional<tcp::socket> arrived_at_stop = co_await accept_connections(state, router, limits,
                                                                              std::move(activity));
  state->listening_socket->release(state->listener, std::move(arrived_at_stop));
  if (!state->hands_listener_over) state->listening_socket->retire();
  co_await all_closed.async_receive(asio::use_awaitable);
  state->drain_deadline.cancel();
  co_return Done{};
}

}  // namespace

asio::awaitable<Status> run_sharing_server(SharingConfig config, std::optional<OneshotSender<ServerReady>> ready,
                                           OneshotReceiver<bool> stop, BindAddressProvider bind_address,
                                           ServerLimits limits, std::shared_ptr<SharingActivityBoard> activity,
                                           std::shared_ptr<ListeningSocket> listener) {
  if (config.shared_dir.empty()) {
    if (listener) {
      listener->retire();
      listener->publish(status_of(SharingState::not_sharing));
    }
    co_return Done{};
  }
  if (!activity) activity = std::make_shared<SharingActivityBoard>();
  limits = fit_to_open_files(limits, raise_open_files_limit(), runtime_open_files());
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::optional<Status> outcome = co_await asio::co_spawn(
      asio::make_strand(executor),
      serve(std::move(config), std::move(ready), std::move(stop), std::move(bind_address), executor, limits,
            std::move(activity), std::move(listener)),
      asio::use_awaitable);
  co_return std::move(*outcome);
}

}  // namespace pellora_sync_server
