#ifndef _WIN32
#include "data/file_handle.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace pellora_sync_server {
namespace {

// Non-blocking, so opening a named pipe or a device returns at once; the
// handle is checked before anything is read from it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::optional<OpenedFile> fail(int code, std::error_code& error) {
  error.assign(code, std::system_category());
  return std::nullopt;
}

std::optional<FileId> fail_identity(int code, std::error_code& error) {
  error.assign(code, std::system_category());
  return std::nullopt;
}

// Keeps a regular file or a folder, back in blocking mode for plain reads.
std::optional<OpenedFile> adopt(int fd, std::error_code& error) {
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno, error);
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return fail(ENODEV, error);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno, error);
  error.clear();
  OpenedFile opened;
  opened.handle = std::move(handle);
  opened.size = static_cast<std::uint64_t>(info.st_size);
  opened.modified_seconds = info.st_mtim.tv_sec;
  opened.modified_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  opened.changed_seconds = info.st_ctim.tv_sec;
  opened.changed_nanoseconds = static_cast<std::uint32_t>(info.st_ctim.tv_nsec);
  opened.device = static_cast<std::uint64_t>(info.st_dev);
  opened.inode = static_cast<std::uint64_t>(info.st_ino);
  opened.is_regular = S_ISREG(info.st_mode);
  opened.is_directory = S_ISDIR(info.st_mode);
  opened.hidden = opened.is_regular && has_hidden_attribute_of(fd);
  return opened;
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileHandle> open_folder(const std::filesystem::path& folder, std::error_code& error) {
#ifdef O_PATH
  int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) {
    error.assign(errno, std::system_category());
    return std::nullopt;
  }
  error.clear();
  return std::optional<FileHandle>(std::in_place, fd);
}

std::optional<FileId> identity_of(const FileHandle& file, std::error_code& error) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return fail_identity(errno, error);
  error.clear();
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileId> identity_of(const std::filesystem::path& path, std::error_code& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail_identity(errno, error);
  error.clear();
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::filesystem::path> canonical_path_of(const FileHandle& file, std::error_code& error) {
#ifdef __linux__
  std::string link = "/proc/self/fd/" + std::to_string(file.fd());
  char target[PATH_MAX];
  ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // A file deleted since it was opened is named with " (deleted)" appended.
  struct stat info {};
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target && target[0] == '/' &&
      ::fstat(file.fd(), &info) == 0 && info.st_nlink > 0) {
    error.clear();
    return std::filesystem::path(std::string(target, static_cast<std::size_t>(length)));
  }
  if (length > 0) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::nullopt;
  }
#else
  (void)file;
#endif
  error = std::make_error_code(std::errc::function_not_supported);
  return std::nullopt;
}

std::optional<OpenedFile> open_beneath(const FileHandle& folder, const std::filesystem::path& relative,
                                       std::error_code& error) {
  // The system would read such a path only up to its first NUL.
  if (relative.native().find('\0') != std::string::npos) return fail(ELOOP, error);
#if defined(__linux__) && defined(SYS_openat2)
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, folder.fd(), relative.c_str(), &how, sizeof how));
  if (fd < 0) return fail(errno == ELOOP || errno == EXDEV || errno == ENOSYS || errno == EPERM || errno == EAGAIN
                              ? ELOOP
                              : errno,
                          error);
  return adopt(fd, error);
#else
  (void)folder;
  (void)relative;
  return fail(ELOOP, error);
#endif
}

bool needs_full_resolution(const std::error_code& error) {
  return error == std::errc::too_many_symbolic_link_levels;
}

std::optional<OpenedFile> open_following_links(const std::filesystem::path& path, std::error_code& error) {
  if (path.native().find('\0') != std::string::npos) return fail(ENOENT, error);
  int fd = ::open(path.c_str(), kOpenFlags);
  if (fd < 0) return fail(errno, error);
  return adopt(fd, error);
}

bool fetch_cloud_data(const OpenedFile&, std::error_code& error) {
  error.clear();
  return true;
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
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  error.clear();
  return done;
}

}  // namespace pellora_sync_server
#endif
