#pragma once
// The updater's log target. Like the sharing service's targets it has no sink and
// starts switched off; whoever wants the lines attaches a sink and a level.

#include <string_view>

#include <spdlog/logger.h>

namespace pellora_update {

inline constexpr std::string_view kUpdaterTarget = "pellora_sync::updater";

spdlog::logger& updater_log();

}  // namespace pellora_update
