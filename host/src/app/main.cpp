// The host's entry point: server supervision, state, error reporting, then the
// shell with its menu, components and commands, in that order.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app_menu.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/error_reporting.hpp"
#include "app/host_commands.hpp"
#include "app/process_output.hpp"
#include "app/stack_thread.hpp"
#include "app/supervision.hpp"
#include "app/app_settings.hpp"
#include "shell/app_builder.hpp"
#include "shell/components.hpp"
#include "pellora_common/command_line.hpp"
#include "pellora_sync_server/private_lan_ipv4.hpp"

namespace server = pellora_sync_server;
using namespace pellora_sync;

namespace {

shell::AppBuilder app_builder(AppStateWrapper& app, const Supervision& supervision,
                              std::vector<std::string> app_arguments) {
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
  builder.on_unhandled_exception = report_current_exception;
  builder.commands = {[&app, supervision](shell::ShellServices& services) {
    add_host_commands(services.commands, app, supervision, server::list_shared_files);
  }};
  return builder;
}

}  // namespace

int main(int argc, char** argv) {
  const ProcessOutput output = standard_process_output();
  const Supervision supervision{runtime_server_starter(server::private_lan_ipv4, output), output};

  AppStateWrapper app(start_initial_server(supervision.start_server));
  const auto reporting = start_error_reporting(settings::kErrorReportingDsn);
  std::vector<std::string> arguments = pellora_common::command_line_arguments(argc, argv);
  shell::AppBuilder builder = app_builder(app, supervision, std::vector<std::string>(arguments.begin() + 1, arguments.end()));

  std::optional<server::Result<shell::ShellContext>> context;
  if (!run_on_thread_with_stack(kContextThreadStack,
                                [&] { context = shell::build_shell_context(shell::embedded_assets()); })) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  if (!context->ok()) {
    std::fprintf(stderr, "failed to create the generated context: %s\n", context->error().message.c_str());
    return 101;
  }

  auto ran = shell::run_application(argc, argv, std::move(builder), std::move(*context).value());
  if (!ran) {
    std::fprintf(stderr, "error while running application: %s\n", ran.error().message.c_str());
    std::abort();
  }
  return ran.value();
}
