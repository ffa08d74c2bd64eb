/*
 * Opens files for reading and reads byte ranges at absolute positions on POSIX systems. Size,
 * modification time and kind are taken from the open descriptor, not from the path, so they
 * describe the very file that later reads use.
 */
#ifndef _WIN32
#include "server/file_handle.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellora_sync_server {

FileHandle::~FileHandle() { ::close(fd_); }

std::optional<OpenedFile> open_for_reading(const std::filesystem::path& path, std::error_code& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error.assign(errno, std::system_category());
    return std::nullopt;
  }
  // Owned from here on, so the early return after a failed fstat closes the descriptor too.
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error.assign(errno, std::system_category());
    return std::nullopt;
  }
  error.clear();
  return OpenedFile{handle, static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtime),
                    S_ISREG(info.st_mode), S_ISDIR(info.st_mode)};
}

std::size_t read_at(const FileHandle& file, std::uint64_t offset, std::span<char> into, std::error_code& error) {
  std::size_t done = 0;
  while (done < into.size()) {
    ssize_t n = ::pread(file.fd(), into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error.assign(errno, std::system_category());
      return done;
    }
    // End of file: the caller gets a short count and no error.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  error.clear();
  return done;
}

}  // namespace pellora_sync_server
#endif
