#pragma once
// How many threads a listing scan walks with.

#include "usable_cpus.hpp"

namespace pellora_sync_server {

// For scans that clients start (GET /files): half of the usable CPUs, so that a
// client asking again and again leaves the other half to the downloads.
unsigned request_scan_threads();

}  // namespace pellora_sync_server
