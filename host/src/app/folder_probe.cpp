/*
 * Tells whether a path names an existing folder and, if it can't be read, why. On Windows the path
 * is first rewritten in extended-length form, so that long paths can be queried; the reading still
 * carries the path as it was given.
 */
#include "app/folder_probe.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "data/file_system.hpp"
#include "pellora_common/path_text.hpp"
#include "pellora_sync_server/windows_path.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string with_backslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace

std::string extended_length_path(std::string_view path) {
  const std::vector<server::PathComponent> components = server::split_windows_path(path);
  if (components.empty() || components[0].kind != server::ComponentKind::prefix) return std::string(path);
  const std::string_view prefix = components[0].text;
  const bool rooted = components.size() > 1 && components[1].kind == server::ComponentKind::root;
  std::string extended;
  if (prefix.size() == 2 && prefix[1] == ':' && rooted) {
    extended = "\\\\?\\" + std::string(prefix);
  } else if (prefix.size() > 2 && is_separator(prefix[0]) && is_separator(prefix[1]) && prefix[2] != '?' &&
             prefix[2] != '.') {
    // A share's root is a root even when no separator follows its name.
    extended = "\\\\?\\UNC\\" + with_backslashes(prefix.substr(2));
  } else {
    return std::string(path);  // relative to a drive's current folder, or verbatim or a device already
  }
  std::vector<std::string_view> names;
  // Skips the prefix and, if present, the root.
  for (std::size_t i = rooted ? 2 : 1; i < components.size(); ++i) {
    if (components[i].kind == server::ComponentKind::name) names.push_back(components[i].text);
    // A ".." at the top has nothing to remove and is dropped, so the result never climbs above the
    // root.
    if (components[i].kind == server::ComponentKind::parent_dir && !names.empty()) names.pop_back();
  }
  extended += '\\';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) extended += '\\';
    extended += names[i];
  }
  return extended;
}

SourceFolderReading read_source_folder(std::string path) {
  // An empty path is answered as no folder and no problem, without a query.
  if (path.empty()) return {std::move(path), false, {}};
#ifdef _WIN32
  const auto metadata = server::query_metadata(pellora_common::path_from_text(extended_length_path(path)));
#else
  const auto metadata = server::query_metadata(pellora_common::path_from_text(path));
#endif
  if (const auto* failed = std::get_if<server::QueryError>(&metadata)) {
    // A missing folder is an ordinary answer and carries no problem text; other failures pass on
    // their cause.
    std::string problem = failed->kind == server::FailureKind::gone ? std::string() : failed->error.cause;
    return {std::move(path), false, std::move(problem)};
  }
  // A path that names a file gives false, also without a problem.
  return {std::move(path), std::get<server::FileMetadata>(metadata).is_folder, {}};
}

}  // namespace pellora_sync
