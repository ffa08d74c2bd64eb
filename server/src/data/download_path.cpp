#include "pellora_sync_server/download_path.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "data/download_path_known.hpp"
#include "data/file_system.hpp"
#include "pellora_sync_server/file_types.hpp"
#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/windows_path.hpp"

namespace pellora_sync_server {
namespace {

constexpr const char* kNotRelative = "path must be a relative child of the shared directory";
constexpr const char* kHidden = "hidden paths are not syncable";
constexpr const char* kNotSyncable = "path is not syncable";

Error reject(const char* message) { return Error{message, {}}; }

// Component-wise: a file below "Music2" does not lie in "Music".
bool lies_within(const std::filesystem::path& file, const std::filesystem::path& root) {
  auto [root_end, file_end] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end();
}

std::string log_text(const std::filesystem::path& path) { return quoted_form(path_text(path)); }

}  // namespace

bool is_linked_top_folder(const std::filesystem::path& shared_dir, std::string_view requested) {
  auto components = split_windows_path(requested);
  if (components.empty() || components.front().kind != ComponentKind::name) return false;
  std::filesystem::path top = shared_dir / path_from_text(components.front().text);
  if (!is_link(top)) return false;
  auto target = read_metadata(top);
  return target && target.value().is_folder;
}

Result<JoinedPath> joined_download_path(const std::filesystem::path& shared_dir, std::string_view requested) {
  PELLORA_LOG_DEBUG(data_log(), "resolving path: {}", quoted_form(requested));

  if (requested.empty()) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: path is empty");
    return reject("path cannot be empty");
  }
  if (has_hidden_component(requested)) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: path has hidden component: {}", quoted_form(requested));
    return reject(kHidden);
  }

  JoinedPath joined{shared_dir, {}};
  for (const PathComponent& component : split_windows_path(requested)) {
    if (component.kind != ComponentKind::name) {
      PELLORA_LOG_DEBUG(data_log(), "rejected: non-normal path component {} in {}", quoted_form(component.text), quoted_form(requested));
      return reject(kNotRelative);
    }
    joined.file /= path_from_text(component.text);
    joined.relative /= path_from_text(component.text);
  }
  return joined;
}

Result<ResolvedFile> resolve_joined_path(const std::filesystem::path& shared_dir, std::string_view requested,
                                         const JoinedPath& joined, bool allow_linked_folders,
                                         const KnownFacts& known) {
  const std::filesystem::path& file = joined.file;
  FileId seen;
  if (!known.file_checks_passed) {
    auto metadata = read_metadata(file);
    if (!metadata || !metadata.value().is_regular) {
      PELLORA_LOG_DEBUG(data_log(), "rejected: not a file on disk: {}", log_text(file));
      return reject("path does not point to a file");
    }
    seen = metadata.value().id;
    if (has_hidden_attribute(file)) {
      PELLORA_LOG_DEBUG(data_log(), "rejected: hidden file attribute: {}", log_text(file));
      return reject(kHidden);
    }
    if (!is_syncable_file(path_text(file))) {
      PELLORA_LOG_DEBUG(data_log(), "rejected: not a syncable file type: {}", log_text(file));
      return reject(kNotSyncable);
    }
  }

  auto root = known.canonical_root ? Result<std::filesystem::path>(*known.canonical_root) : canonical_path(shared_dir);
  if (!root) return root.error();
  auto resolved = canonical_path(file);
  if (!resolved) return resolved.error();
  const std::filesystem::path& canonical_file = resolved.value();

  if (!lies_within(canonical_file, root.value()) &&
      !(allow_linked_folders && is_linked_top_folder(shared_dir, requested))) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: canonical path {} escapes shared dir {}", log_text(canonical_file), log_text(root.value()));
    return reject("path must stay inside the shared directory");
  }
  if (!is_syncable_file(path_text(canonical_file))) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: canonical path not syncable: {}", log_text(canonical_file));
    return reject(kNotSyncable);
  }
  PELLORA_LOG_DEBUG(data_log(), "resolved ok: {}", log_text(canonical_file));
  return ResolvedFile{canonical_file, seen};
}

Result<std::filesystem::path> accept_unlinked_file(const JoinedPath& joined, const FileMetadata& opened,
                                                   const std::filesystem::path& canonical_root) {
  const std::filesystem::path& file = joined.file;
  if (!opened.is_regular) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: not a file on disk: {}", log_text(file));
    return reject("path does not point to a file");
  }
  if (has_hidden_attribute(file)) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: hidden file attribute: {}", log_text(file));
    return reject(kHidden);
  }
  if (!is_syncable_file(path_text(file))) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: not a syncable file type: {}", log_text(file));
    return reject(kNotSyncable);
  }
  // No link on the way and no "..": the canonical path is the canonical root
  // joined with the names, inside the root, with the same final name.
  std::filesystem::path canonical_file = canonical_root / joined.relative;
  PELLORA_LOG_DEBUG(data_log(), "resolved ok: {}", log_text(canonical_file));
  return canonical_file;
}

Result<std::filesystem::path> resolve_download_path_known(const std::filesystem::path& shared_dir,
                                                          std::string_view requested, bool allow_linked_folders,
                                                          const KnownFacts& known) {
  auto joined = joined_download_path(shared_dir, requested);
  if (!joined) return joined.error();
  auto resolved = resolve_joined_path(shared_dir, requested, joined.value(), allow_linked_folders, known);
  if (!resolved) return resolved.error();
  return std::move(resolved).value().canonical;
}

Result<std::filesystem::path> resolve_download_path(const std::filesystem::path& shared_dir,
                                                    std::string_view requested, bool allow_linked_folders) {
  return resolve_download_path_known(shared_dir, requested, allow_linked_folders, KnownFacts{});
}

}  // namespace pellora_sync_server
