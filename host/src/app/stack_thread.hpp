#pragma once
// Runs one job on a fresh thread with a chosen stack size and waits for it.

#include <cstddef>
#include <functional>

namespace pellora_sync {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// False when the thread cannot be created; `job` has then not run.
bool run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& job);

}  // namespace pellora_sync
