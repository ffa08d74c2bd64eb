// The host's entry point: the log file, server supervision, state, error
// reporting, then the shell with its menu, components and commands, in that order.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/activity_feed.hpp"
#include "app/app_menu.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/error_reporting.hpp"
#include "app/host_commands.hpp"
#include "app/keep_awake.hpp"
#include "app/lan_address_change.hpp"
#include "app/lan_address_watch.hpp"
#include "app/listing_progress.hpp"
#include "app/log_file.hpp"
#include "app/network_check_watch.hpp"
#include "app/network_settings.hpp"
#include "app/process_output.hpp"
#include "app/sharing_status_watch.hpp"
#include "app/source_folder_watch.hpp"
#include "app/stack_thread.hpp"
#include "app/supervision.hpp"
#include "app/app_settings.hpp"
#include "shell/app_builder.hpp"
#include "shell/components.hpp"
#include "pellora_common/command_line.hpp"
#include "pellora_common/path_text.hpp"
#include "pellora_sync_server/private_lan_ipv4.hpp"

namespace server = pellora_sync_server;
using namespace pellora_sync;

namespace {

struct ProcessLog {
  ProcessOutput output;
  LineSink note;           // a line for the log file alone
  std::string about_note;  // where the log files are, for the about box
};

// The process's lines also go to the log file. The file stays open until the
// process ends: server tasks may still write while it ends.
ProcessLog open_process_log(ProcessOutput output) {
  const EnvLookup env = process_environment();
  auto folder = log_folder(env);
  const LineSink no_log = [](std::string_view) {};
  if (!folder) {
    output.err("log file not available: " + folder.error().message);
    return {output, no_log, {}};
  }
  auto log = open_log_file({folder.value(), log_level(env)});
  if (!log) {
    output.err("log file not available: " + log.error().message + ": " + log.error().cause);
    return {output, no_log, {}};
  }
  std::shared_ptr<spdlog::logger> host = log.value()->host();
  host->info("{}", start_line(settings::kVersion, platform_description(), folder.value()));
  ProcessOutput logged = logged_output(output, host);
  static_cast<void>(log.value().release());
  return {logged, [host](std::string_view line) { host->info("{}", line); },
          "Log files: " + pellora_common::path_text(folder.value())};
}

// What runs beside the page for as long as the window does.
struct Watches {
  std::unique_ptr<LanAddressWatch> address;
  std::unique_ptr<SourceFolderWatch> folder;
  std::unique_ptr<ActivityFeed> activity;
  std::unique_ptr<KeepAwake> awake;
  std::unique_ptr<NetworkCheckWatch> network;
  std::unique_ptr<SharingStatusWatch> sharing;
};

shell::AppBuilder app_builder(AppStateWrapper& app, const Supervision& supervision, const ProcessLog& log,
                              std::shared_ptr<const server::SharingActivityBoard> activity,
                              std::shared_ptr<const server::ListeningSocket> listener,
                              std::vector<std::string> app_arguments, Watches& watches) {
  shell::AppBuilder builder;
  builder.menu = [] { return server::Result<shell::MenuBar>(with_update_check_item(shell::standard_menu_bar())); };
  builder.on_menu_item = [output = supervision.output](std::string_view item_id, shell::ShellServices& services) {
    handle_menu_item(
        item_id, [&services](std::string_view event, boost::json::value payload) {
          return shell::emit_event(services, event, std::move(payload));
        },
        output);
  };
  builder.components = {
      shell::process_control_component(),
      shell::updater_component(std::move(app_arguments)),
      shell::dialogs_component(),
      shell::window_state_component(std::string(settings::kIdentifier)),
  };
  builder.about_note = log.about_note;
  builder.log = log.output.err;
  builder.on_unhandled_exception = report_current_exception;
  builder.commands = {[&app, supervision, note = log.note, activity, listener,
                       &watches](shell::ShellServices& services) {
    EventPoster post_event = shell::event_poster(services);
    watches.folder = std::make_unique<SourceFolderWatch>(post_event, note, kLanAddressCheckInterval);
    watches.activity = std::make_unique<ActivityFeed>(activity, post_event);
    watches.awake = std::make_unique<KeepAwake>(activity, block_sleep, note);
    watches.network = std::make_unique<NetworkCheckWatch>(server::private_lan_ipv4, post_event, note);
    watches.sharing = std::make_unique<SharingStatusWatch>(listener, post_event);
    add_host_commands(services.commands, app, supervision,
                      lister_with_progress(server::list_library, post_event),
                      [folder = watches.folder.get(), network = watches.network.get()](const std::string& path) {
                        folder->set(path);
                        network->check_now();
                      });
    add_network_settings_command(services.commands, system_settings_opener());
    // A laptop that joins another network gets a new address: sharing and the page follow it.
    watches.address = std::make_unique<LanAddressWatch>(
        server::private_lan_ipv4, kLanAddressCheckInterval, read_lan_address(server::private_lan_ipv4),
        [&app, supervision, post_event](const LanAddressReading& before, const LanAddressReading& now) {
          follow_lan_address_change(app, supervision, post_event, before, now);
        });
  }};
  return builder;
}

}  // namespace

int main(int argc, char** argv) {
  const ProcessLog log = open_process_log(standard_process_output());
  const ProcessOutput& output = log.output;
  // The log says why sharing cannot start before anything tries to.
  const LanAddressReading address = read_lan_address(server::private_lan_ipv4);
  log.note(address.address ? "private LAN address: " + *address.address : "no private LAN address: " + address.error);
  // One board for every server: a restart keeps what the page shows.
  auto activity = std::make_shared<server::SharingActivityBoard>();
  // One listening socket for every server the host starts; its status tells the
  // page when sharing stops or starts by itself.
  auto listener = server::make_listening_socket();
  const Supervision supervision{runtime_server_starter(server::private_lan_ipv4, output, activity, listener), output};

  AppStateWrapper app(start_initial_server(supervision.start_server));
  const auto log_files = log_folder(process_environment());
  const auto reporting = start_error_reporting(
      settings::kErrorReportingDsn, log_files ? std::optional(log_files.value() / "crash-record") : std::nullopt);
  const std::vector<std::string> arguments = pellora_common::command_line_arguments(argc, argv);
  Watches watches;
  shell::AppBuilder builder = app_builder(app, supervision, log, activity, listener,
                                          std::vector<std::string>(arguments.begin() + 1, arguments.end()), watches);

  std::optional<server::Result<shell::ShellContext>> context;
  if (!run_on_thread_with_stack(kContextThreadStack,
                                [&] { context = shell::build_shell_context(shell::embedded_assets()); })) {
    output.err("unable to create thread with 8MiB stack");
    std::abort();
  }
  if (!context->ok()) {
    output.err("failed to create the generated context: " + context->error().message);
    return 101;
  }

  auto ran = shell::run_application(argc, argv, std::move(builder), std::move(*context).value());
  watches = {};
  if (!ran) {
    output.err("error while running application: " + ran.error().message);
    std::abort();
  }
  log.note("Pellora Sync stopped");
  return ran.value();
}
