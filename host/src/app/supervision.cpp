/*
 * Starts sharing servers on the runtime and replaces the running one on request. The state holds
 * the stop sender of the current server; a swap exchanges it, tells the old server to stop and
 * starts the next from the path and roots in the state. Whether that one came up arrives through a
 * one-shot channel, and `answer_for_readiness` turns such a report into a status.
 */
#include "app/supervision.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "pellora_common/path_text.hpp"
#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

namespace {

// Takes its arguments by value, so the coroutine frame keeps them after the starter has returned.
// The spawn is detached, so an error that ends the server is written from here.
boost::asio::awaitable<void> watched_server(server::SharingConfig config, std::optional<ReadySender> ready,
                                            StopReceiver stop, server::BindAddressProvider bind_address,
                                            std::shared_ptr<server::ListeningSocket> listener, ProcessOutput output,
                                            std::shared_ptr<server::SharingActivityBoard> activity) {
  server::Status ended = co_await server::run_sharing_server(std::move(config), std::move(ready), std::move(stop),
                                                             std::move(bind_address), {}, std::move(activity),
                                                             std::move(listener));
  if (!ended) output.err("server stopped with error: " + ended.error().message);
}

}  // namespace

ServerStarter runtime_server_starter(server::BindAddressProvider bind_address, ProcessOutput output,
                                     std::shared_ptr<server::SharingActivityBoard> activity,
                                     std::shared_ptr<server::ListeningSocket> listener) {
  // The starter can be called again for each restart, so its captures are copied into the
  // coroutine and only the call's own arguments are moved.
  return [bind_address = std::move(bind_address), output = std::move(output), activity = std::move(activity),
          listener = std::move(listener)](server::SharingConfig config, std::optional<ReadySender> ready,
                                          StopReceiver stop) {
    boost::asio::co_spawn(
        server::runtime(),
        watched_server(std::move(config), std::move(ready), std::move(stop), bind_address, listener, output,
                       activity),
        boost::asio::detached);
  };
}

// The first server gets an empty path and no ready sender. The returned sender is what stops it.
server::OneshotSender<bool> start_initial_server(const ServerStarter& start_server) {
  auto [stop_sender, stop_receiver] = server::make_oneshot<bool>();
  start_server(server::make_sharing_config(std::filesystem::path()), std::nullopt, std::move(stop_receiver));
  return std::move(stop_sender);
}

namespace {

// The swap itself; the caller holds the state lock.
ReadyReceiver swap_server(AppState& state, const Supervision& supervision,
                          server::OneshotSender<bool> stop_sender, StopReceiver stop_receiver) {
  // The old server is told to stop but not waited for, so both may run for a moment.
  auto previous = std::exchange(state.server_stop, std::move(stop_sender));
  // `send` gives the value back when it could not be delivered; that is logged and the swap goes
  // on.
  if (auto undelivered = std::move(previous).send(true)) {
    supervision.output.out(std::string("error shutting down old server: ") + (*undelivered ? "true" : "false"));
  }
  auto [ready_sender, ready_receiver] = server::make_oneshot<server::ServerReady>();
  auto config = server::with_selected_roots(server::make_sharing_config(pellora_common::path_from_text(state.path)),
                                            state.selected_roots);
  supervision.start_server(std::move(config), std::move(ready_sender), std::move(stop_receiver));
  return std::move(ready_receiver);
}

}  // namespace

ReadyReceiver restart_server(AppStateWrapper& app, const Supervision& supervision, std::string path,
                             std::vector<std::string> selected_roots) {
  auto [stop_sender, stop_receiver] = server::make_oneshot<bool>();
  // Held through the swap, so two restarts cannot interleave; `start_server` must therefore not
  // take this lock.
  std::lock_guard guard(app.lock);
  // Stored before the swap, which builds the config from the state; a later
  // `restart_current_server` reuses both values.
  app.state.path = std::move(path);
  app.state.selected_roots = std::move(selected_roots);
  return swap_server(app.state, supervision, std::move(stop_sender), std::move(stop_receiver));
}

std::optional<ReadyReceiver> restart_current_server(AppStateWrapper& app, const Supervision& supervision) {
  auto [stop_sender, stop_receiver] = server::make_oneshot<bool>();
  std::lock_guard guard(app.lock);
  // Without a path there is nothing to restart, and the running server is left alone.
  if (app.state.path.empty()) return std::nullopt;
  return swap_server(app.state, supervision, std::move(stop_sender), std::move(stop_receiver));
}

server::Status answer_for_readiness(std::optional<server::ServerReady> report, const ProcessOutput& output) {
  if (!report) {
    output.out("failed to receive ready signal from server");
    return server::Error{"Private LAN sharing is unavailable on this network", {}};
  }
  // A string in the outcome is the failure text; otherwise the server is ready.
  if (auto* failure = std::get_if<std::string>(&report->outcome)) {
    output.out("server failed to start: " + *failure);
    return server::Error{*failure, {}};
  }
  return server::Done{};
}

}  // namespace pellora_sync
