#pragma once
// HTTP dates (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") for last-modified
// and the conditional request headers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellora_sync_server {

std::string format_http_date(std::int64_t seconds_since_epoch);

// Seconds since 1970 UTC; none for text that is not an IMF-fixdate (such a
// conditional header is ignored).
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace pellora_sync_server
