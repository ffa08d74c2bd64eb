#pragma once
// The shell's components, each installed with its defaults.

#include <string>

#include "shell_services.hpp"

namespace pellora_sync::shell {

// exit and relaunch
Component process_control_component();
// folder and file pickers, save dialog, message and confirmation boxes
Component dialogs_component();
// size, position and state of every window, kept in ".window-state.json"
Component window_state_component(std::string identifier);

}  // namespace pellora_sync::shell
