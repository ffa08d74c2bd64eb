#pragma once
// How many threads a listing scan walks with.

namespace pellora_sync_server {

// The CPUs this process may run on (its affinity), at least one.
unsigned usable_cpus();

// For scans that clients start (GET /files): half of them, so that a client
// asking again and again leaves the other half to the downloads.
unsigned request_scan_threads();

}  // namespace pellora_sync_server
