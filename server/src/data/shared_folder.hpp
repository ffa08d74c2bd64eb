#pragma once
// The shared folder held open for one configuration, with its canonical path, so
// a download is opened below it without opening and naming the folder anew for
// every request.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "data/file_system.hpp"
#include "data/file_handle.hpp"

namespace pellora_sync_server {

class SharedFolder {
 public:
  struct Held {
    FileHandle handle;
    FileId id;
    std::optional<std::filesystem::path> canonical;  // none when the system can't name it
  };

  // Converts from a path, so a one-off lookup can pass the folder's path.
  SharedFolder(std::filesystem::path path) : path_(std::move(path)) {}  // NOLINT(google-explicit-constructor)
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The folder the configured path names now, open; none when it can't be
  // opened. The held folder is used while the path still names that folder
  // (same device and inode); a folder moved away or replaced at the path is
  // opened afresh. Blocks.
  std::shared_ptr<const Held> current(std::error_code& error) const;

 private:
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Held> held_;
};

}  // namespace pellora_sync_server
