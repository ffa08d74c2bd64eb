#pragma once
// Splits a path by Windows rules on every platform, because requested paths come
// from clients that may use either separator or name drives and shares.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace pellora_sync_server {

enum class ComponentKind { prefix, root, current_dir, parent_dir, name };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;  // a view into the split path; "\" for a root
};

// The components of a path one by one, without allocating: the listing tests
// every file's path this way. The path must outlive the reader.
class WindowsPathReader {
 public:
  explicit WindowsPathReader(std::string_view path);
  std::optional<PathComponent> next();

 private:
  std::string_view path_;
  std::size_t offset_ = 0;
  bool verbatim_ = false;
  std::optional<PathComponent> pending_;      // the prefix, or the root or "." without one
  std::optional<PathComponent> after_prefix_;  // the root or "." after a prefix
};

// "/" and "\" separate; a drive ("C:"), share ("\\server\share"), device or
// verbatim prefix comes first; repeated and trailing separators add nothing;
// "." is dropped except as the very first component.
std::vector<PathComponent> split_windows_path(std::string_view path);

// The last component when it is a name.
std::optional<std::string_view> final_name(std::string_view path);

}  // namespace pellora_sync_server
