#pragma once
// Crashes the C++ runtime never sees: fatal signals on POSIX, unhandled
// structured exceptions (access violations, stack overflows and the like) on
// Windows. A crashed process may hold any lock and have no stack left, so the
// hook only writes a small record to a file opened at start; the next start
// sends it.

#include <filesystem>
#include <optional>

#include "app/error_reporting.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync {

// Opens (or creates) `file` for this run and keeps it open; answers the record
// a crash of an earlier run left in it, which is then removed from the file.
// One run at a time owns the file: a second instance gets an error.
pellora_common::Result<std::optional<ErrorEvent>> open_crash_record(const std::filesystem::path& file);
void close_crash_record();

// From now on a crash writes its record to the file opened above, then the
// process ends as it would have without the hook. Needs the open file.
void install_crash_hook();
void remove_crash_hook();

// Writes `event` as the record now, from an ordinary thread (std::terminate),
// or empties the record again.
void write_crash_record(const ErrorEvent& event);
void clear_crash_record();

}  // namespace pellora_sync
