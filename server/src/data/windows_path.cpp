/*
 * Splits the text of a Windows path into prefix, root and names without asking the disk. The
 * reader's constructor recognises the prefix and queues up to two leading components; next() hands
 * those out first and then scans the rest one component at a time. The two free functions run such
 * a reader to its end, one collecting every component, the other keeping the last.
 */
#include "pellora_sync_server/windows_path.hpp"

#include <cctype>
#include <utility>

namespace pellora_sync_server {
namespace {

bool is_drive(std::string_view text) {
  // The cast matters because isalpha is undefined for negative char values, which bytes of UTF-8
  // names can be.
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

// The end of the component that starts at `offset`.
std::size_t component_end(std::string_view path, std::size_t offset, bool verbatim) {
  while (offset < path.size() && !is_separator(path[offset], verbatim)) ++offset;
  return offset;
}

// The end of "server\share" starting at `offset`; 0 when either part is empty
// and an empty part is not allowed.
std::size_t server_share_end(std::string_view path, std::size_t offset, bool verbatim) {
  std::size_t server_end = component_end(path, offset, verbatim);
  // A verbatim path may end after the server. Otherwise "\\server" alone is no prefix, and the
  // reader takes it as a root followed by the name "server".
  if (server_end == path.size()) return verbatim ? server_end : 0;
  std::size_t share_end = component_end(path, server_end + 1, verbatim);
  // For "\\server\share\a" the scan starts at 2, the server ends at 8 and the share at 14, which
  // is returned.
  if (!verbatim && (server_end == offset || share_end == server_end + 1)) return 0;
  return share_end;
}

struct Prefix {
  std::size_t length = 0;
  bool verbatim = false;  // only "\" separates after a verbatim prefix
};

// "\\?\UNC\server\share", "\\?\C:", "\\?\name", "\\.\device", "\\server\share"
// and "C:". Outside verbatim prefixes "/" counts as "\".
Prefix parse_prefix(std::string_view path) {
  auto sep = [&](std::size_t i) { return i < path.size() && is_separator(path[i], false); };
  if (!(sep(0) && sep(1))) return {is_drive(path) ? 2u : 0u, false};

  // Compared with backslashes only, so "//?/" does not start a verbatim prefix.
  if (path.substr(0, 4) == "\\\\?\\") {
    std::string_view rest = path.substr(4);
    if (rest.substr(0, 4) == "UNC\\") return {server_share_end(path, 8, true), true};
    // The drive must end there or be followed by "\": "\\?\C:\a" has a prefix of 6 characters,
    // while in "\\?\C:x" the whole "C:x" belongs to the prefix.
    if (is_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) return {6, true};
    return {component_end(path, 4, true), true};
  }
  if (path.size() >= 4 && path[2] == '.' && sep(3)) return {component_end(path, 4, false), false};
  return {server_share_end(path, 2, false), false};
}

}  // namespace

WindowsPathReader::WindowsPathReader(std::string_view path) : path_(path) {
  const Prefix prefix = parse_prefix(path);
  verbatim_ = prefix.verbatim;
  offset_ = prefix.length;
  if (prefix.length > 0) pending_ = PathComponent{ComponentKind::prefix, path.substr(0, prefix.length)};
  // "C:\a" has a root and "C:a" has none. The offset stays on the separator, since next() skips
  // the empty text before it.
  if (offset_ < path.size() && is_separator(path[offset_], verbatim_)) {
    after_prefix_ = PathComponent{ComponentKind::root, "\\"};
  } else if (prefix.length == 0 && component_end(path, 0, false) == 1 && path[0] == '.') {
    after_prefix_ = PathComponent{ComponentKind::current_dir, path.substr(0, 1)};  // kept only first
    offset_ = 1;
  }
  // next() looks at the second slot only when the first is filled, so without a prefix the root or
  // "." must move up.
  if (!pending_) pending_ = std::exchange(after_prefix_, std::nullopt);
}

std::optional<PathComponent> WindowsPathReader::next() {
  // Returns the first queued component and moves the second into its place.
  if (pending_) return std::exchange(pending_, std::exchange(after_prefix_, std::nullopt));
  while (offset_ < path_.size()) {
    std::size_t end = component_end(path_, offset_, verbatim_);
    std::string_view text = path_.substr(offset_, end - offset_);
    // Steps over the separator; at the end of the path this is one past its size, which ends the
    // loop.
    offset_ = end + 1;
    // ".." is reported, not resolved: "a\.\..\b" gives "a", ".." and "b".
    if (text == "..") return PathComponent{ComponentKind::parent_dir, text};
    if (!text.empty() && text != ".") return PathComponent{ComponentKind::name, text};
  }
  return std::nullopt;
}

std::vector<PathComponent> split_windows_path(std::string_view path) {
  std::vector<PathComponent> components;
  components.reserve(8);  // one allocation for the usual depth of a library
  WindowsPathReader reader(path);
  while (auto component = reader.next()) components.push_back(*component);
  return components;
}

std::optional<std::string_view> final_name(std::string_view path) {
  std::optional<PathComponent> last;
  WindowsPathReader reader(path);
  while (auto component = reader.next()) last = component;
  // Trailing separators and "." don't count, so "C:\a\" gives "a"; "C:\" and "a\.." give none.
  if (!last || last->kind != ComponentKind::name) return std::nullopt;
  return last->text;
}

}  // namespace pellora_sync_server
