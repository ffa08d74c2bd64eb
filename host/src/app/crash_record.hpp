#pragma once
// What a crash leaves behind for the next start to report: one small text file
// written by the crash hook, which may not allocate or talk to the network.

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/error_reporting.hpp"

namespace pellora_sync {

// Room for one record: enough for a type and a message, cut beyond that.
inline constexpr std::size_t kCrashRecordCapacity = 1024;

// Writes "pellora-sync crash", the type, the message and the level, one line
// each, into `buffer` without allocating (a signal handler may call it); line
// breaks inside a field become spaces. Answers the length written.
std::size_t format_crash_record(char* buffer, std::size_t capacity, const char* type, const char* message,
                                const char* level);

// The event of a record; none for an empty file or anything else.
std::optional<ErrorEvent> parse_crash_record(std::string_view text);

}  // namespace pellora_sync
