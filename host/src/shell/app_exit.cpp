/*
 * Runs the save, start and end steps as one piece of UI-thread work, and builds the blocking
 * variant on that by turning its failure callback into a promise.
 */
#include "shell/app_exit.hpp"

#include <future>
#include <utility>

namespace pellora_sync::shell {

using pellora_common::Error;

void end_application(const ExitPlatform& platform, int status, StartNext start_next,
                     std::function<void(Error)> failed) {
  platform.on_ui_thread([platform, status, start_next = std::move(start_next), failed = std::move(failed)] {
    platform.save_state();
    if (auto started = start_next(); !started) return failed(started.error());
    platform.end_process(status);
  });
}

pellora_common::Status end_application_and_wait(const ExitPlatform& platform, StartNext start_next) {
  // Shared because std::function needs a copyable callable, while a promise can only be moved.
  auto failure = std::make_shared<std::promise<Error>>();
  auto failed = failure->get_future();
  end_application(platform, 0, std::move(start_next), [failure](Error error) { failure->set_value(std::move(error)); });
  // When the process ends, it ends while this thread still waits here.
  return failed.get();
}

}  // namespace pellora_sync::shell
