#pragma once
// The `path` parameter of a download request, read from the raw query.

#include <optional>
#include <string>
#include <string_view>

namespace pellora_sync_server {

// The first `&`-separated piece of `query` that starts with "path=", its value
// percent-decoded ("+" stays "+", a "%" without two hex digits stays) and read as
// UTF-8 with invalid sequences replaced by U+FFFD. None without such a piece.
std::optional<std::string> query_path_param(std::string_view query);

// The same of a whole target's query; none without a "?".
std::optional<std::string> extract_path_param(std::string_view target);

// Each "%" followed by two hexadecimal digits becomes that byte; anything else stays.
std::string percent_decode(std::string_view text);

}  // namespace pellora_sync_server
