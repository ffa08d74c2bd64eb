#pragma once
// Crashes the C++ runtime never sees: fatal signals on POSIX, unhandled
// structured exceptions (access violations and the like) on Windows.

#include "app/error_reporting.hpp"

namespace pellora_sync {

using CrashReport = void (*)(const ErrorEvent& event);

// `report` runs once, on the crashing thread, before the process ends as it
// would have without the hook.
void install_crash_hook(CrashReport report);
void remove_crash_hook();

}  // namespace pellora_sync
