#pragma once
// UTF-8 checks for names and request text, which arrive as raw bytes.

#include <string>
#include <string_view>

namespace pellora_sync_server {

bool is_valid_utf8(std::string_view text);

// `text` with each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace pellora_sync_server
