/*
 * Adds the update check to the Help submenu and turns a choice of that item into an event. The two
 * functions are tied together by the item's id alone.
 */
#include "app/app_menu.hpp"

#include <algorithm>
#include <string>

namespace pellora_sync {

shell::MenuBar with_update_check_item(shell::MenuBar menu) {
  auto help = std::find_if(menu.begin(), menu.end(),
                           [](const shell::Submenu& entry) { return entry.id == shell::kHelpSubmenuId; });
  if (help == menu.end()) return menu;
  help->items.push_back({shell::MenuRole::separator, {}, {}, true, {}});
  help->items.push_back(
      {shell::MenuRole::custom, std::string(kCheckForUpdatesId), "Check for Updates...", true, {}});
  return menu;
}

void handle_menu_item(std::string_view item_id, const EmitEvent& emit, const ProcessOutput& output) {
  if (item_id != kCheckForUpdatesId) return;
  // The null pointer becomes a JSON null payload. A failed emit is only written to the error
  // output.
  auto sent = emit(kCheckForUpdatesEvent, nullptr);
  if (!sent) output.err("failed to emit update check event: " + sent.error().message);
}

}  // namespace pellora_sync
