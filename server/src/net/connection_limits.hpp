#pragma once
// Size limits of a request, the same for every server. Deadlines and caps are
// in ServerLimits. A download itself has no time limit.

#include <cstddef>

namespace pellora_sync_server {

inline constexpr std::size_t kHeaderLimit = 16 * 1024;
// Requests carry no useful body; this only lets a small one be skipped.
inline constexpr std::size_t kRequestBodyLimit = 64 * 1024;

}  // namespace pellora_sync_server
