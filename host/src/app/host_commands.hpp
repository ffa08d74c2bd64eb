#pragma once
// Puts the five page commands into the shell's command table.

#include <functional>
#include <string>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/supervision.hpp"
#include "shell/command_table.hpp"

namespace pellora_sync {

// Called with the folder of every `set_paths`, before the server restarts.
using FolderSet = std::function<void(const std::string& path)>;

void add_host_commands(shell::CommandTable& table, AppStateWrapper& app, Supervision supervision, FileLister lister,
                       FolderSet folder_set = [](const std::string&) {});

}  // namespace pellora_sync
