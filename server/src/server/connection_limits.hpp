#pragma once
// Protections for every connection. A download itself has no time limit.

#include <chrono>
#include <cstddef>

namespace pellora_sync_server {

// How long an idle connection may wait for its next request.
inline constexpr std::chrono::seconds kIdleTimeout{60};
// How long a request may take to arrive once it has begun.
inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr std::size_t kHeaderLimit = 16 * 1024;
// Requests carry no useful body; this only lets a small one be skipped.
inline constexpr std::size_t kRequestBodyLimit = 64 * 1024;

}  // namespace pellora_sync_server
