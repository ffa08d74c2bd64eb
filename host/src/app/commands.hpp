#pragma once
// The five commands the page calls, as plain functions on the state. The
// bridge (command_table.cpp) decides on which thread each one runs.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/process_output.hpp"
#include "app/supervision.hpp"
#include "pellora_sync_server/listing.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync {

using FileLister = std::function<pellora_common::Result<pellora_sync_server::LibraryListing>(
    const std::filesystem::path& shared_dir, bool allow_linked_folders)>;

std::string get_hostname();

// The private LAN address in dotted decimal, or the top-level message of its error.
pellora_common::Result<std::string> get_ip_address();

std::string get_path(AppStateWrapper& app);

// Every syncable file of the current folder, selection not applied, with how
// many of them a cloud provider keeps online only. Holds the
// state lock for the whole scan; a failed scan writes its message to standard
// output and answers "can't list files".
pellora_common::Result<pellora_sync_server::LibraryListing> list_files(
    AppStateWrapper& app, const FileLister& lister, const ProcessOutput& output);

}  // namespace pellora_sync

namespace pellora_sync {

using SetPathsDone = std::function<void(pellora_common::Status answer)>;
using ListFilesDone = std::function<void(pellora_common::Result<pellora_sync_server::LibraryListing> answer)>;

// `set_paths` as a task: the swap runs on the blocking pool (it may wait for a
// scan that holds the lock), the wait for readiness on the runtime. `done` runs
// once, on a runtime thread.
void set_paths(AppStateWrapper& app, Supervision supervision, std::string path,
               std::vector<std::string> selected_roots, SetPathsDone done);

// The same restart with the folder and selection in the state (the network address
// changed), as a task; nothing happens before the first hand-over. `done` as above.
void restart_sharing(AppStateWrapper& app, Supervision supervision, SetPathsDone done);

// `list_files` as a task on the blocking pool; `done` runs there.
void list_files_async(AppStateWrapper& app, FileLister lister, ProcessOutput output, ListFilesDone done);

}  // namespace pellora_sync
