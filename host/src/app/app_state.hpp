#pragma once
// The host's only application state: the shared folder and selection as the page
// handed them over and the stop sender of the sharing server running now.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pellora_common/oneshot.hpp"

namespace pellora_sync {

struct AppState {
  std::string path;
  pellora_common::OneshotSender<bool> server_stop;
  // Kept so that sharing can start again on a new network address as it was.
  std::vector<std::string> selected_roots;
};

// One ordinary blocking lock around AppState. Holders release it on every path.
struct AppStateWrapper {
  explicit AppStateWrapper(pellora_common::OneshotSender<bool> initial_stop)
      : state{std::string(), std::move(initial_stop), {}} {}

  std::mutex lock;
  AppState state;
};

}  // namespace pellora_sync
