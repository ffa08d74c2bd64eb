#pragma once
// The application menu as data: the shell's standard menu bar, which the host
// may extend before the shell turns it into the window's menu.

#include <string>
#include <string_view>
#include <vector>

namespace pellora_sync::shell {

// Standard items are carried out by the shell itself; only `custom` items reach
// the host's menu handler.
enum class MenuRole {
  close_window, exit, undo, redo, cut, copy, paste, select_all, minimize, maximize, about, separator, custom
};

struct MenuItem {
  MenuRole role;
  std::string id;    // custom items only
  std::string text;  // custom items only; standard items have the system's text
  bool enabled = true;
  std::string shortcut;
};

struct Submenu {
  std::string id;  // fixed ids for the standard Window and Help submenus
  std::string title;
  std::vector<MenuItem> items;
};

using MenuBar = std::vector<Submenu>;

inline constexpr std::string_view kWindowSubmenuId = "__shell_window_submenu";
inline constexpr std::string_view kHelpSubmenuId = "__shell_help_submenu";

// File, Edit, Window, Help as the platform has them.
MenuBar standard_menu_bar();

}  // namespace pellora_sync::shell
