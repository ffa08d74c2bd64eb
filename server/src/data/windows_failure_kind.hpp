#pragma once
// How the listing treats a Windows error code: which failures leave one entry
// out and which fail the whole listing. Plain numbers, so the table of cases is
// tested on every platform; only the Windows file system layer uses it.

#include <cstdint>

#include "data/file_system.hpp"

namespace pellora_sync_server {

// Gone (deleted, also while another program still holds it open), denied or
// locked, or unreachable (a name no query reaches, a cloud provider that is not
// running, a drive without its medium) leave that entry out; running out of
// memory or handles, and a device or network that fails, fail the listing, as
// does any code not named here.
FailureKind windows_failure_kind(std::uint32_t code);

}  // namespace pellora_sync_server
