/*
 * Turns a requested path into an open file in up to two attempts, both fed by one run of the text
 * tests. The first opens relative to the held folder handle; the second canonicalises, then opens
 * by path and checks identity. A refusal travels in `rejection`, a failed open in `open_error`.
 */
#include "data/download_opening.hpp"

#include "data/download_path_known.hpp"

namespace pellora_sync_server {
namespace {

FileMetadata metadata_of(const OpenedFile& file) {
  return FileMetadata{file.is_regular, file.is_directory, file.size, file.modified_seconds,
                      FileId{file.device, file.inode}};
}

}  // namespace

std::optional<OpenedDownload> open_unlinked(const SharedFolder& shared_dir, const JoinedPath& joined) {
  std::error_code error;
  std::shared_ptr<const SharedFolder::Held> folder = shared_dir.current(error);
  if (!folder || !folder->canonical) return std::nullopt;
  // The error is dropped on purpose of the fallback: even a missing file gives nullopt here, so
  // the full resolution decides the answer.
  std::optional<OpenedFile> opened = open_beneath(folder->handle, joined.relative, error);
  if (!opened) return std::nullopt;
  // The metadata comes from the open handle, so the tests judge the very file that would be
  // served, whatever its name points to by now.
  Result<std::filesystem::path> accepted = accept_unlinked_file(joined, metadata_of(*opened), *folder->canonical);
  if (!accepted) return OpenedDownload{accepted.error(), {}, {}, {}};
  return OpenedDownload{std::nullopt, std::move(accepted).value(), std::move(opened), {}};
}

OpenedDownload open_resolved(const std::filesystem::path& shared_dir, std::string_view requested,
                             const JoinedPath& joined, bool allow_linked_folders,
                             const std::function<void()>& between) {
  Result<ResolvedFile> resolved = resolve_joined_path(shared_dir, requested, joined, allow_linked_folders, KnownFacts{});
  if (!resolved) return OpenedDownload{resolved.error(), {}, {}, {}};
  if (between) between();
  OpenedDownload download{std::nullopt, resolved.value().canonical, {}, {}};
  std::error_code error;
  const FileId& seen = resolved.value().id;
  // The path is looked up a second time here, so a file swapped in since the resolution shows up
  // as a different device and inode.
  download.opened = open_same_file(download.file, seen.device, seen.inode, error);
  if (!download.opened) download.open_error = error.message();
  return download;
}

OpenedDownload open_download(const SharedFolder& shared_dir, std::string_view requested,
                             bool allow_linked_folders, const std::function<void()>& between) {
  Result<JoinedPath> joined = joined_download_path(shared_dir.path(), requested);
  if (!joined) return OpenedDownload{joined.error(), {}, {}, {}};
  // A rejection also fills the optional, so it is final and does not reach the full resolution.
  if (auto unlinked = open_unlinked(shared_dir, joined.value())) return std::move(*unlinked);
  return open_resolved(shared_dir.path(), requested, joined.value(), allow_linked_folders, between);
}

}  // namespace pellora_sync_server
