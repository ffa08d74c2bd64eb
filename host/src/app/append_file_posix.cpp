/*
 * The POSIX side of the append-only file and the replacing rename, built on a file descriptor that
 * one object owns at a time. A descriptor of -1 marks an object that has given its file away.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/append_file.hpp"
#include "pellora_common/path_text.hpp"

namespace pellora_sync {

pellora_common::Result<AppendFile> AppendFile::open(const std::filesystem::path& file) {
  // O_APPEND moves to the current end of the file before each write, so writers sharing the file
  // do not overwrite each other's bytes.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return pellora_common::Error{"cannot open " + pellora_common::path_text(file), std::strerror(errno)};
  struct stat status {};
  // If the size cannot be read, counting starts at 0 and covers only this handle's writes.
  std::uint64_t size = ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return AppendFile(fd, size);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : native_(std::exchange(other.native_, -1)), size_(other.size_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
    size_ = other.size_;
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  if (native_ >= 0) ::close(std::exchange(native_, -1));
}

bool AppendFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(native_, bytes.data(), bytes.size());
    // A signal that interrupts the call before anything was written is no failure; the same bytes
    // are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // Counted per call, so after a failure halfway the size still includes the part that was
    // written.
    size_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace pellora_sync
