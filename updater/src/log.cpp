/*
 * Gives the updater one process-wide logger, created on first use and silent until its level is
 * raised.
 */
#include "pellora_update/log.hpp"

#include <string>

namespace pellora_update {

spdlog::logger& updater_log() {
  static spdlog::logger& logger = [] () -> spdlog::logger& {
    auto* created = new spdlog::logger(std::string(kUpdaterTarget));  // lives for the process
    created->set_level(spdlog::level::off);
    return *created;
  }();
  return logger;
}

}  // namespace pellora_update
