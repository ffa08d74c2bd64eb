#pragma once
// Puts the page's commands into the shell's command table.

#include <functional>
#include <string>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/network_settings.hpp"
#include "app/supervision.hpp"
#include "shell/command_table.hpp"

namespace pellora_sync {

// Called with the folder of every `set_paths`, before the server restarts.
using FolderSet = std::function<void(const std::string& path)>;

void add_host_commands(shell::CommandTable& table, AppStateWrapper& app, Supervision supervision, FileLister lister,
                       FolderSet folder_set = [](const std::string&) {});

// `open_network_settings`: opens the network settings page a Public network's
// repair names, through `open`; not offered when `open` is empty. No arguments.
void add_network_settings_command(shell::CommandTable& table, SettingsPageOpener open);

}  // namespace pellora_sync
