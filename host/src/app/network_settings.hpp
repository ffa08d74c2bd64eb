#pragma once
// Opens the page of the Settings app where a network's profile type is set, for
// the page's button beside a Public network's repair. Only the host names the
// address (kNetworkSettingsUri): the command takes none from the page, so the
// page cannot make the host open anything else.

#include <functional>
#include <string_view>

#include "pellora_common/result.hpp"

namespace pellora_sync {

inline constexpr std::string_view kOpenNetworkSettingsCommand = "open_network_settings";

// Opens a page of the system's settings by its address; a failure says why.
using SettingsPageOpener = std::function<pellora_common::Status(std::string_view address)>;

// The system's own opener (the shell on Windows). Empty where the system has no
// such pages: the command is then not offered.
SettingsPageOpener system_settings_opener();

}  // namespace pellora_sync
