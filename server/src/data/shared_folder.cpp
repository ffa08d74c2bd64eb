/*
 * Answers which folder the configured path names now, as a shared object that stays valid for its
 * holder after another thread replaces the cached one. On Windows each allowed call opens the
 * path, reads its identity and canonical path, and keeps nothing. Elsewhere an identity query
 * decides whether the cached folder still fits, and only a mismatch opens it anew. The mutex
 * guards the cached pointer alone and is not held while the disk is asked.
 */
#include "data/shared_folder.hpp"

namespace pellora_sync_server {

#ifdef _WIN32

std::shared_ptr<const SharedFolder::Held> SharedFolder::current(std::error_code& error, Waiting waiting) const {
  if (waiting == Waiting::refused) {
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return nullptr;
  }
  // Named through a handle that is closed again at once.
  std::optional<OpenedFile> opened = open_following_links(path_, error);
  if (!opened) return nullptr;
  if (!opened->is_directory) {
    error = std::make_error_code(std::errc::not_a_directory);
    return nullptr;
  }
  std::optional<std::filesystem::path> canonical = canonical_path_of(*opened->handle, error);
  if (!canonical) return nullptr;
  return std::make_shared<const Held>(Held{std::nullopt, FileId{opened->device, opened->inode}, std::move(*canonical)});
}

#else

std::shared_ptr<const SharedFolder::Held> SharedFolder::current(std::error_code& error, Waiting waiting) const {
  std::optional<FileId> now = identity_of(path_, error, waiting);
  if (!now) return nullptr;
  {
    std::lock_guard lock(mutex_);
    if (held_ && held_->id == *now) return held_;
  }
  // From here on the folder must be opened, which may block.
  if (waiting == Waiting::refused) {
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return nullptr;
  }
  std::optional<FileHandle> opened = open_folder(path_, error);
  if (!opened) return nullptr;
  // The handle's own identity and name: the path may have changed since it was checked.
  std::optional<FileId> id = identity_of(*opened, error);
  if (!id) return nullptr;
  std::optional<std::filesystem::path> canonical = canonical_path_of(*opened, error);
  if (!canonical) return nullptr;
  std::error_code no_absolute;
  // If absolute fails it returns an empty path, which can't equal the canonical one, so the flag
  // stays false.
  const bool path_is_canonical = *canonical == std::filesystem::absolute(path_, no_absolute);
  auto held = std::make_shared<const Held>(Held{std::move(opened), *id, std::move(*canonical), path_is_canonical});
  // Two threads may both get here; the later one's folder stays cached, and each returns the one
  // it opened.
  std::lock_guard lock(mutex_);
  held_ = held;
  return held;
}

#endif

std::shared_ptr<const SharedFolder::Held> SharedFolder::last_held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace pellora_sync_server
