/*
 * Builds the default menu bar as plain values; each call returns a fresh copy, so a caller that
 * extends one result leaves the next unchanged.
 */
#include "shell/menu_spec.hpp"

namespace pellora_sync::shell {

namespace {

// Filled by position, so the order must follow MenuItem: role, id, text, enabled, shortcut.
MenuItem standard(MenuRole role) { return MenuItem{role, {}, {}, true, {}}; }

}  // namespace

MenuBar standard_menu_bar() {
  return {
      {"__shell_file_submenu", "&File", {standard(MenuRole::close_window), standard(MenuRole::exit)}},
      {"__shell_edit_submenu",
       "&Edit",
       {standard(MenuRole::undo), standard(MenuRole::redo), standard(MenuRole::separator), standard(MenuRole::cut),
        standard(MenuRole::copy), standard(MenuRole::paste), standard(MenuRole::select_all)}},
      {std::string(kWindowSubmenuId),
       "&Window",
       {standard(MenuRole::minimize), standard(MenuRole::maximize), standard(MenuRole::close_window)}},
      {std::string(kHelpSubmenuId), "&Help", {standard(MenuRole::about)}},
  };
}

}  // namespace pellora_sync::shell
