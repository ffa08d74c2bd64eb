/*
 * Installs the page commands that end the application, one with a chosen status and one that
 * starts the program again first. Both go through end_application with the platform taken at
 * install time. The reply is handed over only as the error callback, so success is not answered
 * from here.
 */
#include <wx/app.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "shell/app_exit.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/components.hpp"

namespace pellora_sync::shell {

namespace json = boost::json;
using pellora_common::Error;

Component process_control_component() {
  return [](ShellServices& services) {
    const ExitPlatform platform = exit_platform(services);
    add_shell_operation(services.commands, "process.exit", [platform](const json::object& args, Reply reply) {
      // An absent code means status 0; one that int_arg refuses is answered with its error and the
      // application keeps running.
      auto code = args.contains("code") ? int_arg(args, "code") : pellora_common::Result<std::int64_t>(0);
      if (!code) return reply(code.error());
      end_application(platform, static_cast<int>(code.value()), [] { return pellora_common::Status(pellora_common::Done{}); },
                      [reply](Error error) { reply(std::move(error)); });
    });
    // Taken at start-up: once a self-update has replaced the file, the running
    // process's own link to it names the old, deleted file.
    const wxString executable = wxStandardPaths::Get().GetExecutablePath();
    add_shell_operation(services.commands, "process.relaunch", [platform, executable](const json::object&, Reply reply) {
      end_application(
          platform, 0,
          [executable]() -> pellora_common::Status {
            // The quotes keep a path with spaces in one piece. An asynchronous wxExecute returns 0
            // when the process could not be started.
            if (wxExecute(wxString("\"") + executable + "\"", wxEXEC_ASYNC) == 0) {
              return Error{"cannot start the application again", {}};
            }
            return pellora_common::Done{};
          },
          [reply](Error error) { reply(std::move(error)); });
    });
  };
}

}  // namespace pellora_sync::shell
