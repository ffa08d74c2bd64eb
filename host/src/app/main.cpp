// The host's entry point: the log file, server supervision, state, error
// reporting, then the shell with its menu, components and commands, in that order.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_menu.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/error_reporting.hpp"
#include "app/host_commands.hpp"
#include "app/lan_address_change.hpp"
#include "app/lan_address_watch.hpp"
#include "app/log_file.hpp"
#include "app/process_output.hpp"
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
  std::string about_note;  // where the log files are, for the about box
};

// The process's lines also go to the log file. The file stays open until the
// process ends: server tasks may still write while it ends.
ProcessLog open_process_log(ProcessOutput output) {
  const EnvLookup env = process_environment();
  auto folder = log_folder(env);
  if (!folder) {
    output.err("log file not available: " + folder.error().message);
    return {output, {}};
  }
  auto log = open_log_file({folder.value(), log_level(env)});
  if (!log) {
    output.err("log file not available: " + log.error().message + ": " + log.error().cause);
    return {output, {}};
  }
  ProcessOutput logged = logged_output(output, log.value()->host());
  static_cast<void>(log.value().release());
  return {logged, "Log files: " + pellora_common::path_text(folder.value())};
}

shell::AppBuilder app_builder(AppStateWrapper& app, const Supervision& supervision,
                              std::vector<std::string> app_arguments, std::string about_note,
                              std::unique_ptr<LanAddressWatch>& address_watch) {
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
      shell::updater_component(std::string(settings::kIdentifier), std::move(app_arguments)),
      shell::dialogs_component(),
      shell::window_state_component(std::string(settings::kIdentifier)),
  };
  builder.about_note = std::move(about_note);
  builder.on_unhandled_exception = report_current_exception;
  builder.commands = {[&app, supervision, &address_watch](shell::ShellServices& services) {
    add_host_commands(services.commands, app, supervision, server::list_shared_files);
    // A laptop that joins another network gets a new address: sharing and the page follow it.
    EventPoster post_event = shell::event_poster(services);
    address_watch = std::make_unique<LanAddressWatch>(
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
  const Supervision supervision{runtime_server_starter(server::private_lan_ipv4, output), output};

  AppStateWrapper app(start_initial_server(supervision.start_server));
  const auto reporting = start_error_reporting(settings::kErrorReportingDsn);
  const std::vector<std::string> arguments = pellora_common::command_line_arguments(argc, argv);
  std::unique_ptr<LanAddressWatch> address_watch;
  shell::AppBuilder builder = app_builder(app, supervision,
                                          std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                                          log.about_note, address_watch);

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
  address_watch.reset();
  if (!ran) {
    output.err("error while running application: " + ran.error().message);
    std::abort();
  }
  return ran.value();
}
