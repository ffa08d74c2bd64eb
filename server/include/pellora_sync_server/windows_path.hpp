#pragma once
// Splits a path by Windows rules on every platform, because requested paths come
// from clients that may use either separator or name drives and shares.

#include <optional>
#include <string_view>
#include <vector>

namespace pellora_sync_server {

enum class ComponentKind { prefix, root, current_dir, parent_dir, name };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;  // a view into the split path; "\" for a root
};

// "/" and "\" separate; a drive ("C:"), share ("\\server\share"), device or
// verbatim prefix comes first; repeated and trailing separators add nothing;
// "." is dropped except as the very first component.
std::vector<PathComponent> split_windows_path(std::string_view path);

// The last component when it is a name.
std::optional<std::string_view> final_name(std::string_view path);

}  // namespace pellora_sync_server
