/*
 * Starts a thread through the C runtime, waits for it and closes its handle; the wait lets the job
 * be passed by address.
 */
#include <windows.h>
#include <process.h>

#include "app/stack_thread.hpp"

namespace pellora_sync {

namespace {

unsigned __stdcall run_job(void* job) {
  (*static_cast<const std::function<void()>*>(job))();
  return 0;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& job) {
  // Without the flag, the size would set the memory committed at the start, not the stack
  // reserved.
  auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(stack_size), run_job,
                                                        const_cast<std::function<void()>*>(&job),
                                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!handle) return false;
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  return true;
}

}  // namespace pellora_sync
