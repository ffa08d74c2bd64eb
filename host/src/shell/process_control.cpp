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

namespace {

// Closing the windows lets every component save its state before the process ends.
void close_all_windows() {
  for (wxWindow* window : wxTopLevelWindows) window->Close(true);
}

}  // namespace

void exit_after_closing_windows(int status) {
  wxTheApp->CallAfter([status] {
    close_all_windows();
    wxTheApp->CallAfter([status] { std::exit(status); });
  });
}

Component process_control_component() {
  return [](ShellServices& services) {
    add_shell_operation(services.commands, "process.exit", [](const json::object& args, Reply reply) {
      auto code = args.contains("code") ? int_arg(args, "code") : pellora_common::Result<std::int64_t>(0);
      if (!code) return reply(code.error());
      exit_after_closing_windows(static_cast<int>(code.value()));
    });
    // Taken at start-up: once a self-update has replaced the file, the running
    // process's own link to it names the old, deleted file.
    const wxString executable = wxStandardPaths::Get().GetExecutablePath();
    add_shell_operation(services.commands, "process.relaunch", [executable](const json::object&, Reply reply) {
      wxTheApp->CallAfter([executable, reply = std::move(reply)] {
        close_all_windows();
        if (wxExecute(wxString("\"") + executable + "\"", wxEXEC_ASYNC) == 0) {
          reply(Error{"cannot start the application again", {}});
          return;
        }
        wxTheApp->ExitMainLoop();
      });
    });
  };
}

}  // namespace pellora_sync::shell
