#include "data/shared_folder.hpp"

namespace pellora_sync_server {

std::shared_ptr<const SharedFolder::Held> SharedFolder::current(std::error_code& error) const {
  std::optional<FileId> now = identity_of(path_, error);
  if (!now) return nullptr;
  {
    std::lock_guard lock(mutex_);
    if (held_ && held_->id == *now) return held_;
  }
  std::optional<FileHandle> opened = open_folder(path_, error);
  if (!opened) return nullptr;
  // The handle's own identity: the path may have changed since it was checked.
  std::optional<FileId> id = identity_of(*opened, error);
  if (!id) return nullptr;
  std::optional<std::filesystem::path> canonical = folder_path(*opened, error);
  auto held = std::make_shared<const Held>(Held{std::move(*opened), *id, std::move(canonical)});
  std::lock_guard lock(mutex_);
  held_ = held;
  return held;
}

}  // namespace pellora_sync_server
