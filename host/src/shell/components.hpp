#pragma once
// The shell's components, each installed with its defaults.

#include <string>
#include <vector>

#include "shell/shell_services.hpp"

namespace pellora_sync::shell {

// exit and relaunch
Component process_control_component();
// update check, download with progress, signature check and install;
// `app_arguments` (without the program name) go to a Windows installer
Component updater_component(std::vector<std::string> app_arguments);
// folder and file pickers, save dialog, message and confirmation boxes
Component dialogs_component();
// size, position and state of every window, kept in ".window-state.json"
Component window_state_component(std::string identifier);

}  // namespace pellora_sync::shell
