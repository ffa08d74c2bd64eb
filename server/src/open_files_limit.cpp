/*
 * Raises the process's soft limit on open files to its hard limit and returns the limit then in
 * force, with the largest 64-bit value standing for no limit.
 */
#include "pellora_sync_server/server_limits.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <limits>

namespace pellora_sync_server {

std::uint64_t raise_open_files_limit() {
#ifdef _WIN32
  return std::numeric_limits<std::uint64_t>::max();
#else
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A refused raise is not an error: the old soft limit still holds and is what gets returned.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

}  // namespace pellora_sync_server
