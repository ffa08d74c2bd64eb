/*
 * Runs the wxWidgets application from start to exit status and carries events from the host to the
 * page. run_application hands a ShellApp to the toolkit, whose OnInit checks the menu, fills the
 * command table and then opens the main window. The outcome comes back through two shared flags,
 * because the app object is gone by the time wxEntry returns. Events pass through emit_to, which
 * runs on the UI thread; event_poster is the way in from other threads. exit_platform supplies the
 * steps with which components end the process.
 */
#include <wx/app.h>
#include <wx/stdpaths.h>

#ifdef __WXGTK__
#include <glib.h>
#endif
#ifdef __WXMSW__
#include <wx/msgdlg.h>

#include "shell/webview2_loader.hpp"
#include "shell/webview2_start.hpp"
#endif

#include <cstdlib>
#include <memory>
#include <optional>

#include "shell/app_builder.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/main_window.hpp"

namespace pellora_sync::shell {

namespace json = boost::json;
using pellora_common::Error;

namespace {

// The operations every shell has: the app's identity and event listening.
void add_core_operations(ShellServices& services, const ShellContext& context) {
  add_shell_operation(services.commands, "app.version",
                      [version = context.version](const json::object&, Reply reply) { reply(json::value(version)); });
  add_shell_operation(services.commands, "app.name", [name = context.product_name](const json::object&, Reply reply) {
    reply(json::value(name));
  });
  add_shell_operation(services.commands, "app.identifier",
                      [id = context.identifier](const json::object&, Reply reply) { reply(json::value(id)); });
  add_shell_operation(services.commands, "event.listen",
                      [listeners = services.listeners](const json::object& args, Reply reply) {
                        auto event = string_arg(args, "event");
                        if (!event) return reply(event.error());
                        // Listeners are a set of names, not a count: listening twice to one event
                        // stores it once, and a single unlisten removes it.
                        listeners->insert(event.value());
                        reply(json::value(nullptr));
                      });
  add_shell_operation(services.commands, "event.unlisten",
                      [listeners = services.listeners](const json::object& args, Reply reply) {
                        auto event = string_arg(args, "event");
                        if (!event) return reply(event.error());
                        listeners->erase(event.value());
                        reply(json::value(nullptr));
                      });
}

class ShellApp : public wxApp {
 public:
  ShellApp(AppBuilder builder, ShellContext context, std::shared_ptr<std::optional<Error>> failure,
           std::shared_ptr<bool> refused)
      : builder_(std::move(builder)),
        context_(std::move(context)),
        failure_(std::move(failure)),
        refused_(std::move(refused)),
        services_{commands_, std::make_shared<PageLink>(), std::make_shared<EventListeners>(), window_created_,
                  std::make_shared<std::vector<SaveHook>>()} {}

  bool OnInit() override {
    SetAppName(wxString::FromUTF8(context_.identifier));
    SetAppDisplayName(wxString::FromUTF8(context_.product_name));
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    auto menu = builder_.menu();
    if (!menu) {
      *failure_ = menu.error();
      // Returning false makes wxEntry end without running the main loop; run_application then
      // reads the stored error.
      return false;
    }
    // The toolkit is up, so the error preset by run_application no longer applies.
    failure_->reset();
#ifdef __WXMSW__
    // Without the loader or the runtime there is no page: say which, and end.
    if (auto missing = find_missing_webview2()) {
      const std::string message = webview2_missing_message(*missing, program_folder());
      if (builder_.log) builder_.log(message);
      wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(std::string(context_.window.title)),
                   wxOK | wxICON_ERROR);
      *refused_ = true;
      return false;
    }
#endif
    add_core_operations(services_, context_);
    // Components and commands come before the window: they fill the command table, and components
    // may add the window_created_ hooks that are run below.
    for (auto& install : builder_.components) install(services_);
    for (auto& install : builder_.commands) install(services_);
    auto* window =
        new MainWindow(context_, services_, menu.value(), builder_.on_menu_item, builder_.about_note, builder_.log);
    for (auto& hook : window_created_) hook(*window, context_.window.label);
    window->Show();
    window->Raise();
    return true;
  }

  void OnUnhandledException() override {
    if (builder_.on_unhandled_exception) builder_.on_unhandled_exception();
  }

 private:
  AppBuilder builder_;
  ShellContext context_;
  std::shared_ptr<std::optional<Error>> failure_;
  std::shared_ptr<bool> refused_;
  CommandTable commands_;
  std::vector<WindowCreatedHook> window_created_;
  // Declared after commands_ and window_created_ because it is initialised with references to
  // them.
  ShellServices services_;
};

}  // namespace

namespace {

pellora_common::Status emit_to(PageLink& page, const EventListeners& listeners, std::string_view event,
                               const json::value& payload) {
  // A closed window is an error even when nobody listens; with the window open, an event without a
  // listener is skipped and still counts as done.
  if (!page.attached()) return Error{"the window is closed", {}};
  if (listeners.contains(event)) page.post(event_message(event, payload));
  return pellora_common::Done{};
}

}  // namespace

pellora_common::Status emit_event(const ShellServices& services, std::string_view event, json::value payload) {
  return emit_to(*services.page, *services.listeners, event, payload);
}

EventPoster event_poster(const ShellServices& services) {
  // Captures the shared pointers and not the services reference, so the poster may outlive the
  // ShellServices it was made from.
  return [page = services.page, listeners = services.listeners](std::string_view event, json::value payload) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app) return;
    // The event name is copied into a string because the queued call runs after the caller's view
    // may have ended.
    app->CallAfter([page, listeners, event = std::string(event), payload = std::move(payload)] {
      static_cast<void>(emit_to(*page, *listeners, event, payload));
    });
  };
}

ExitPlatform exit_platform(const ShellServices& services) {
  return {[](std::function<void()> work) { wxTheApp->CallAfter(std::move(work)); },
          [hooks = services.save_before_exit] {
            for (const auto& save : *hooks) save();
          },
          [](int status) {
            // Closing the windows lets every component see them go; the process
            // ends once their close events have run.
            for (wxWindow* window : wxTopLevelWindows) window->Close(true);
            // std::exit ends the process from inside the event loop, so on this path wxEntry never
            // returns to run_application.
            wxTheApp->CallAfter([status] { std::exit(status); });
          }};
}

pellora_common::Result<int> run_application(int argc, char** argv, AppBuilder builder, ShellContext context) {
  // Stays set when the toolkit cannot start (no display) and OnInit never runs.
  auto failure = std::make_shared<std::optional<Error>>(Error{"the window system is not available", {}});
#ifdef __WXGTK__
  // The window's instance name (WM_CLASS; the application id on Wayland) is the
  // application identifier, which the .desktop file names, so desktops group the
  // window with its launcher. Set before the toolkit starts, which reads it.
  g_set_prgname(context.identifier.c_str());
#endif
  auto refused = std::make_shared<bool>(false);
  // Builder and context are moved away here, so anything needed from them, such as the identifier
  // above, must be read earlier.
  wxApp::SetInstance(new ShellApp(std::move(builder), std::move(context), failure, refused));
  const int status = wxEntry(argc, argv);  // deletes the app when it ends
  // refused is set only after failure was cleared, so at most one of them holds. With no display,
  // failure still has its preset error; a bad menu replaces it with the menu's; a missing WebView2
  // leaves failure empty and yields kWindowUnavailableStatus.
  if (*refused) return kWindowUnavailableStatus;
  if (*failure) return **failure;
  return status;
}

}  // namespace pellora_sync::shell
