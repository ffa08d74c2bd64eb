#pragma once
// The application menu (the standard one plus Help › "Check for Updates...") and
// the handler of its custom items.

#include <functional>
#include <string_view>

#include <boost/json/value.hpp>

#include "app/process_output.hpp"
#include "shell/menu_spec.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync {

inline constexpr std::string_view kCheckForUpdatesId = "check_for_updates";
inline constexpr std::string_view kCheckForUpdatesEvent = "check-for-updates";

// Appends a separator and "Check for Updates..." to the standard Help submenu;
// without one the menu stays as it is.
shell::MenuBar with_update_check_item(shell::MenuBar menu);

using EmitEvent = std::function<pellora_common::Status(std::string_view event, boost::json::value payload)>;

// Acts on `check_for_updates` only: sends `check-for-updates` with a null payload.
void handle_menu_item(std::string_view item_id, const EmitEvent& emit, const ProcessOutput& output);

}  // namespace pellora_sync
