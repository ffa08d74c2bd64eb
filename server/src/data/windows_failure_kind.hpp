#pragma once
// How the listing treats a Windows error code: which failures leave one entry
// out and which fail the whole listing; and which a download logs as a cloud
// provider's refusal. Plain numbers, so the tables of cases are tested on every
// platform; only Windows code uses them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/file_system.hpp"

namespace pellora_sync_server {

// Gone (deleted, also while another program still holds it open), denied or
// locked, or unreachable (a name no query reaches, a cloud provider that is not
// running, a drive without its medium) leave that entry out; running out of
// memory or handles, and a device or network that fails, fail the listing, as
// does any code not named here.
FailureKind windows_failure_kind(std::uint32_t code);

// The log line for a file a cloud provider keeps from us (one not running,
// or the user blocked this app in its notification), which the user can mend;
// none for any other code. `quoted_path` as quoted_form gives it.
std::optional<std::string> cloud_refusal_line(std::uint32_t code, std::string_view quoted_path);

}  // namespace pellora_sync_server
