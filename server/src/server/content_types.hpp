#pragma once
// Content types of the static-file service, chosen by file extension.

#include <string_view>

namespace pellora_sync_server {

// Matched without regard to case; "application/octet-stream" for unknown extensions.
std::string_view static_content_type(std::string_view file_name);

}  // namespace pellora_sync_server
