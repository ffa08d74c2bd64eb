#pragma once
// Supervision of the one sharing server: the initial start at start-up and the
// restart behind `set_paths`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/process_output.hpp"
#include "pellora_sync_server/listing.hpp"
#include "pellora_common/oneshot.hpp"
#include "pellora_common/result.hpp"
#include "pellora_sync_server/sharing_activity.hpp"
#include "pellora_sync_server/sharing_server.hpp"

namespace pellora_sync {

using ReadySender = pellora_common::OneshotSender<pellora_sync_server::ServerReady>;
using ReadyReceiver = pellora_common::OneshotReceiver<pellora_sync_server::ServerReady>;
using StopReceiver = pellora_common::OneshotReceiver<bool>;

// Spawns one detached server task and returns at once.
using ServerStarter = std::function<void(pellora_sync_server::SharingConfig config,
                                         std::optional<ReadySender> ready, StopReceiver stop)>;

struct Supervision {
  ServerStarter start_server;
  ProcessOutput output;
};

// The application's starter: `run_sharing_server` on the runtime, bound where
// `bind_address` says, its error (if any) written to standard error at its end.
// Every server it starts reports to the one `activity` board and listens on the
// one `listener`: a restart hands it over instead of binding the port again.
ServerStarter runtime_server_starter(pellora_sync_server::BindAddressProvider bind_address, ProcessOutput output,
                                     std::shared_ptr<pellora_sync_server::SharingActivityBoard> activity,
                                     std::shared_ptr<pellora_sync_server::ListeningSocket> listener);

// Spawns the start-up task over an empty folder; its stop sender is the state's
// first `server_stop`.
pellora_common::OneshotSender<bool> start_initial_server(const ServerStarter& start_server);

// Swaps the state's folder and server under the lock: stops the old server,
// starts the new one. Returns the new server's readiness receiver.
ReadyReceiver restart_server(AppStateWrapper& app, const Supervision& supervision, std::string path,
                             std::vector<std::string> selected_roots);

// The same swap with the folder and selection already in the state, for when the
// network address changed. Nothing happens (nullopt) before the first hand-over.
std::optional<ReadyReceiver> restart_current_server(AppStateWrapper& app, const Supervision& supervision);

// What `set_paths` answers for the readiness report (nullopt: none arrived).
pellora_common::Status answer_for_readiness(std::optional<pellora_sync_server::ServerReady> report,
                                                 const ProcessOutput& output);

}  // namespace pellora_sync
