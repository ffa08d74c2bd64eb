#pragma once
// Collects the lines the host writes to its output streams, from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/process_output.hpp"

namespace pellora_sync {

struct CapturedOutput {
  struct Lines {
    std::mutex lock;
    std::vector<std::string> out;
    std::vector<std::string> err;
  };
  std::shared_ptr<Lines> lines = std::make_shared<Lines>();

  ProcessOutput sinks() const {
    return {[lines = lines](std::string_view line) {
              std::lock_guard guard(lines->lock);
              lines->out.emplace_back(line);
            },
            [lines = lines](std::string_view line) {
              std::lock_guard guard(lines->lock);
              lines->err.emplace_back(line);
            }};
  }
  std::vector<std::string> out() const {
    std::lock_guard guard(lines->lock);
    return lines->out;
  }
  std::vector<std::string> err() const {
    std::lock_guard guard(lines->lock);
    return lines->err;
  }
};

}  // namespace pellora_sync
