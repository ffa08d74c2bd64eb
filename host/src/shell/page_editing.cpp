/*
 * Decides which context menu entries stay and turns menu roles into browser editing commands; both
 * are plain functions that keep no state and need no web view.
 */
#include "shell/page_editing.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace pellora_sync::shell {

namespace {

std::optional<std::string_view> editor_command(MenuRole role) {
  switch (role) {
    case MenuRole::undo: return "undo";
    case MenuRole::redo: return "redo";
    case MenuRole::cut: return "cut";
    case MenuRole::copy: return "copy";
    case MenuRole::paste: return "paste";
    case MenuRole::select_all: return "selectAll";
    default: return std::nullopt;
  }
}

}  // namespace

bool keeps_context_menu_item(std::string_view name, bool editable, bool has_selection) {
  constexpr std::array<std::string_view, 4> kInFields{"cut", "copy", "paste", "selectAll"};
  if (editable) return std::find(kInFields.begin(), kInFields.end(), name) != kInFields.end();
  return has_selection && name == "copy";
}

// The command travels in the key-down's commands list, not as a key code, and a key-up ends the
// press: copy gives {"type":"rawKeyDown","commands":["copy"]}, then {"type":"keyUp"}.
std::vector<std::string> edit_key_events(MenuRole role) {
  auto command = editor_command(role);
  if (!command) return {};
  return {R"({"type":"rawKeyDown","commands":[")" + std::string(*command) + R"("]})", R"({"type":"keyUp"})"};
}

}  // namespace pellora_sync::shell
