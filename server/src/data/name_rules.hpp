#pragma once
// Tests on the text of one name, made before any disk work: names Windows would
// not take as the plain name of a file.

#include <optional>
#include <string_view>

namespace pellora_sync_server {

// Why Windows would read `name` as something other than a file of that name: a
// device (CON, NUL, COM1, LPT¹, ... with or without an extension), a trailing
// dot or space (dropped by the system, so two spellings reach one file), or a
// ":" (an alternate data stream). None for a plain name. Text only, so it is
// the same on every platform.
std::optional<std::string_view> windows_name_problem(std::string_view name);

// Whether this platform reaches a file by `name` exactly as written: on Windows
// a name with a `windows_name_problem` does not; elsewhere every name does.
bool is_plain_name_here(std::string_view name);

}  // namespace pellora_sync_server
