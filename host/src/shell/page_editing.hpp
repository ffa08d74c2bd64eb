#pragma once
// Editing in the page through WebView2: what the context menu keeps, and the
// editing commands the Edit menu sends to the page's focused field (as the
// browser's own key commands, through the DevTools protocol's
// Input.dispatchKeyEvent; no script runs in the page).

#include <string>
#include <string_view>
#include <vector>

#include "shell/menu_spec.hpp"

namespace pellora_sync::shell {

// The browser's own menu is off: an editable field keeps cut, copy, paste and
// select all, a text selection keeps copy, and nothing else is offered.
bool keeps_context_menu_item(std::string_view name, bool editable, bool has_selection);

// The parameters of the Input.dispatchKeyEvent calls that carry out `role`
// (undo, redo, cut, copy, paste, select all); none for any other role.
std::vector<std::string> edit_key_events(MenuRole role);

}  // namespace pellora_sync::shell
