#pragma once
// The shared folder of one configuration and where it lies now, so a download is
// judged against the folder the configured path names at the moment of the
// request. On Linux the folder is held open and files are opened below that
// handle without naming the folder anew for every request; Windows holds nothing
// (an open folder keeps its drive from being ejected).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "data/file_handle.hpp"
#include "data/file_system.hpp"

namespace pellora_sync_server {

class SharedFolder {
 public:
  struct Held {
    std::optional<FileHandle> handle;  // none on Windows
    FileId id;
    std::filesystem::path canonical;
    // The configured path is the canonical one (no link, "." or ".." on it), so
    // a file opened by that path without links lies in the folder it names now.
    bool path_is_canonical = false;
  };

  // Converts from a path, so a one-off lookup can pass the folder's path.
  SharedFolder(std::filesystem::path path) : path_(std::move(path)) {}  // NOLINT(google-explicit-constructor)
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The folder the configured path names now, with its canonical path; none
  // when it can't be opened or named. A held folder is used while the path
  // still names it (same device and inode); a folder moved away or replaced at
  // the path is opened afresh. Blocks, unless `waiting` is refused: then only a
  // held folder the cached names still reach is given, else none with `would_wait`.
  std::shared_ptr<const Held> current(std::error_code& error, Waiting waiting = Waiting::allowed) const;

  // The folder the last `current` gave, without asking whether the path still
  // names it; none before the first.
  std::shared_ptr<const Held> last_held() const;

 private:
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Held> held_;
};

}  // namespace pellora_sync_server
