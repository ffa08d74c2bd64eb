/*
 * Half the CPUs, rounded down but at least one: 5 give 2, 1 gives 1.
 */
#include "data/listing_threads.hpp"

#include <algorithm>

namespace pellora_sync_server {

unsigned request_scan_threads() { return std::max(1u, usable_cpus() / 2); }

}  // namespace pellora_sync_server
