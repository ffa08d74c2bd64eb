/*
 * Lines are counted under the mutex but printed after its release, so threads don't queue behind
 * output; the destructor takes no lock, so writers must have finished.
 */
#include "data/listing_lines.hpp"

#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {

ScanLines::~ScanLines() {
  for (const auto& [kind, count] : counts_) {
    if (count > 1) print_error_line(target_, kind + ": " + std::to_string(count - 1) + " more in this scan");
  }
}

void ScanLines::write(const std::string& kind, std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    if (++counts_[kind] > 1) return;
  }
  print_error_line(target_, line);
}

}  // namespace pellora_sync_server
