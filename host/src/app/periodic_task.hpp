#pragma once
// Work the host repeats on the runtime while something lasts: a check of the
// network address or the source folder, a sample of the sharing activity, the
// progress of a listing.

#include <chrono>
#include <functional>
#include <memory>

namespace pellora_sync {

// Calls `tick` on the runtime after `first`, then every `interval`, one call at
// a time. Destroying the task stops it: once the destructor has returned, `tick`
// is not called again (a call in progress is waited for). Not from inside `tick`.
class PeriodicTask {
 public:
  PeriodicTask(std::chrono::milliseconds first, std::chrono::milliseconds interval, std::function<void()> tick);
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  struct Shared;  // what the calls in flight share with the task

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace pellora_sync
