#pragma once
// Puts the five page commands into the shell's command table.

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/supervision.hpp"
#include "shell/command_table.hpp"

namespace pellora_sync {

void add_host_commands(shell::CommandTable& table, AppStateWrapper& app, Supervision supervision, FileLister lister);

}  // namespace pellora_sync
