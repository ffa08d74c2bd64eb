#pragma once
// The host's only application state: the shared folder as the page handed it
// over and the stop sender of the sharing server running now.

#include <mutex>
#include <string>
#include <utility>

#include "pellora_common/oneshot.hpp"

namespace pellora_sync {

struct AppState {
  std::string path;
  pellora_common::OneshotSender<bool> server_stop;
};

// One ordinary blocking lock around AppState. Holders release it on every path.
struct AppStateWrapper {
  explicit AppStateWrapper(pellora_common::OneshotSender<bool> initial_stop)
      : state{std::string(), std::move(initial_stop)} {}

  std::mutex lock;
  AppState state;
};

}  // namespace pellora_sync
