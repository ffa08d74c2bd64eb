#include "data/listing_threads.hpp"

#ifndef _WIN32
#include <sched.h>
#endif

#include <algorithm>
#include <thread>

namespace pellora_sync_server {

unsigned usable_cpus() {
#ifndef _WIN32
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned request_scan_threads() { return std::max(1u, usable_cpus() / 2); }

}  // namespace pellora_sync_server
