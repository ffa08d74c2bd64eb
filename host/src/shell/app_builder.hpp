#pragma once
// Builds and runs the application: one window from the context, the menu from
// the host's menu builder, the components and command sets in order.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu_spec.hpp"
#include "shell/shell_context.hpp"
#include "shell/shell_services.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync::shell {

using MenuBuilder = std::function<pellora_common::Result<MenuBar>()>;
// Receives the id of every chosen custom menu item (UI thread).
using MenuHandler = std::function<void(std::string_view item_id, ShellServices& services)>;

struct AppBuilder {
  MenuBuilder menu;
  MenuHandler on_menu_item;
  std::vector<Component> components;  // installed in this order, then the commands
  std::vector<Component> commands;
  // Shown in the about box below the description (where the log files are).
  std::string about_note;
  // Called while an exception that escaped the event loop is being handled.
  std::function<void()> on_unhandled_exception;
  // Lines for the log: what went wrong with the window, also told to the user.
  std::function<void(std::string_view line)> log;
};

// The exit status when the window cannot open for a reason the user has been
// shown (no web view on this system).
inline constexpr int kWindowUnavailableStatus = 1;

// Runs the event loop until the application ends; its exit status, or an error
// when the application could not be built or run.
pellora_common::Result<int> run_application(int argc, char** argv, AppBuilder builder, ShellContext context);

}  // namespace pellora_sync::shell
