#pragma once

#include <string_view>

namespace pellora_update {

// True for an RFC 3339 date-time ("2026-01-31T12:00:00Z", "...T12:00:00.5+01:00"),
// with calendar-valid dates and in-range times.
bool is_rfc3339(std::string_view text);

}  // namespace pellora_update
