/*
 * Opens files for reading and reports facts about them through their descriptors. Paths go either
 * through open_resolving, where the kernel refuses links during the walk, or through
 * open_following_links; both end in adopt, which takes ownership of the descriptor and reads the
 * metadata from it, so the facts describe the opened object and not whatever the path names later.
 * Failures give an empty optional with `error` set. Two codes steer the caller: EAGAIN asks for
 * the same call again with waiting allowed, ELOOP asks for full resolution.
 */
#include "data/file_handle.hpp"

#include <atomic>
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

// Relaxed order is enough, since the flag guards no other data.
std::atomic<bool> cache_misses_pretended{false};

#if defined(__linux__) && defined(SYS_openat2)
// The kernel then fails the walk with EXDEV when an absolute path or a ".." would leave the
// starting folder.
constexpr std::uint64_t kBeneath = RESOLVE_BENEATH;

// RESOLVE_CACHED (Linux 5.12) makes the walk fail with EAGAIN instead of
// reading a name from the disk.
int open_resolved(int folder, const char* path, int flags, std::uint64_t resolve, Waiting waiting) {
  if (waiting == Waiting::refused) {
    if (cache_misses_pretended.load(std::memory_order_relaxed)) {
      errno = EAGAIN;
      return -1;
    }
    resolve |= RESOLVE_CACHED;
  }
  // Value-initialised, because openat2 rejects a nonzero mode when the flags create nothing.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how));
}
#else
// Reaches no system call: without openat2, open_resolving ignores it and fails.
constexpr std::uint64_t kBeneath = 0;
#endif

// The code comes in by value, so errno is captured before the caller's locals are destroyed and a
// close can overwrite it.
std::optional<OpenedFile> fail(int code, std::error_code& error) {
  error.assign(code, std::system_category());
  return std::nullopt;
}

std::optional<FileId> fail_identity(int code, std::error_code& error) {
  error.assign(code, std::system_category());
  return std::nullopt;
}

// Keeps a regular file or a folder. Their reads ignore the non-blocking flag,
// so it stays: clearing it would cost a system call per file.
std::optional<OpenedFile> adopt(int fd, std::error_code& error) {
  // Ownership comes first: the early returns below drop the handle, which closes the descriptor.
  auto handle = std::make_shared<FileHandle>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno, error);
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return fail(ENODEV, error);
  error.clear();
  OpenedFile opened;
  opened.handle = std::move(handle);
  opened.size = static_cast<std::uint64_t>(info.st_size);
  opened.modified_seconds = info.st_mtim.tv_sec;
  opened.modified_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  // The change time also moves when a program rewrites a file and then puts its modification time
  // back.
  opened.changed_seconds = info.st_ctim.tv_sec;
  opened.changed_nanoseconds = static_cast<std::uint32_t>(info.st_ctim.tv_nsec);
  opened.device = static_cast<std::uint64_t>(info.st_dev);
  opened.inode = static_cast<std::uint64_t>(info.st_ino);
  opened.is_regular = S_ISREG(info.st_mode);
  opened.is_directory = S_ISDIR(info.st_mode);
  // A folder reports false here without being asked.
  opened.hidden = opened.is_regular && has_hidden_attribute_of(fd);
  return opened;
}

std::optional<OpenedFile> open_resolving(int folder, const std::filesystem::path& path, std::uint64_t resolve,
                                         std::error_code& error, Waiting waiting) {
  // The system would read such a path only up to its first NUL.
  if (path.native().find('\0') != std::string::npos) return fail(ELOOP, error);
#if defined(__linux__) && defined(SYS_openat2)
  // These two flags cover each component of the path, where O_NOFOLLOW would guard the last one
  // only.
  int fd = open_resolved(folder, path.c_str(), kOpenFlags, resolve | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
                         waiting);
  if (fd < 0) {
    // Refusing to wait, EAGAIN means a name was not cached (or a kernel before
    // 5.12 does not know the flag: EINVAL); the blocking pool asks again. Else
    // it means a rename raced the walk, which the full resolution settles.
    if (waiting == Waiting::refused && (errno == EAGAIN || errno == EINVAL)) return fail(EAGAIN, error);
    // Folds the cases the kernel could not or would not settle into ELOOP, which
    // needs_full_resolution recognises: a link on the way, a walk leaving the folder, a kernel
    // without openat2, a filter denying the call, a raced rename. So EXDEV becomes ELOOP, while
    // ENOENT stays ENOENT and is final.
    return fail(errno == ELOOP || errno == EXDEV || errno == ENOSYS || errno == EPERM || errno == EAGAIN ? ELOOP
                                                                                                         : errno,
                error);
  }
  return adopt(fd, error);
#else
  (void)folder;
  (void)path;
  (void)resolve;
  // The first, non-waiting call gets EAGAIN; its repeat with waiting allowed gets ELOOP and so
  // moves on to full resolution.
  return fail(waiting == Waiting::refused ? EAGAIN : ELOOP, error);
#endif
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileHandle> open_folder(const std::filesystem::path& folder, std::error_code& error) {
#ifdef O_PATH
  // O_PATH needs no read permission on the folder. The descriptor can't be read from, but serves
  // as the start of a walk and for fstat. O_DIRECTORY makes anything but a folder fail.
  int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) {
    error.assign(errno, std::system_category());
    return std::nullopt;
  }
  error.clear();
  // Built in place, so no temporary handle exists whose destructor could close the descriptor.
  return std::optional<FileHandle>(std::in_place, fd);
}

// Device and inode together tell files apart only while they exist: an inode number can be reused
// after a deletion.
std::optional<FileId> identity_of(const FileHandle& file, std::error_code& error) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return fail_identity(errno, error);
  error.clear();
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileId> identity_of(const std::filesystem::path& path, std::error_code& error, Waiting waiting) {
  struct stat info {};
#if defined(__linux__) && defined(SYS_openat2)
  if (waiting == Waiting::refused) {
    // No stat has a cached-only walk: the path is opened for its identity alone.
    int fd = open_resolved(AT_FDCWD, path.c_str(), O_PATH | O_CLOEXEC, 0, waiting);
    // Both codes mean the cached walk is not available here. EAGAIN sends the caller back with
    // waiting allowed, where plain stat does the work without openat2.
    if (fd < 0) return fail_identity(errno == ENOSYS || errno == EINVAL ? EAGAIN : errno, error);
    // The code is saved before the close, which may change errno.
    int failed = ::fstat(fd, &info) != 0 ? errno : 0;
    ::close(fd);
    if (failed != 0) return fail_identity(failed, error);
    error.clear();
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  }
#else
  if (waiting == Waiting::refused) return fail_identity(EAGAIN, error);
#endif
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
  // The name counts only if it can't have been cut short (readlink truncates silently, so a full
  // buffer is suspect), is a path (a pipe reads as "pipe:[...]"), and the file still has a link.
  // readlink adds no NUL, hence the explicit length.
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
  // Reached when no name could be read at all, as when /proc is not mounted.
  error = std::make_error_code(std::errc::function_not_supported);
  return std::nullopt;
}

std::optional<OpenedFile> open_beneath(const FileHandle& folder, const std::filesystem::path& relative,
                                       std::error_code& error, Waiting waiting) {
  return open_resolving(folder.fd(), relative, kBeneath, error, waiting);
}

std::optional<OpenedFile> open_without_links(const std::filesystem::path& path, std::error_code& error,
                                             Waiting waiting) {
  return open_resolving(AT_FDCWD, path, 0, error, waiting);
}

void pretend_cache_misses(bool on) { cache_misses_pretended.store(on, std::memory_order_relaxed); }

// Also true for the other failures open_resolving reports as ELOOP, not just for a real link.
bool needs_full_resolution(const std::error_code& error) {
  return error == std::errc::too_many_symbolic_link_levels;
}

std::optional<OpenedFile> open_following_links(const std::filesystem::path& path, std::error_code& error) {
  // Not ELOOP as in open_resolving: links are followed here already, so no fuller resolution is
  // left to ask for.
  if (path.native().find('\0') != std::string::npos) return fail(ENOENT, error);
  int fd = ::open(path.c_str(), kOpenFlags);
  if (fd < 0) return fail(errno, error);
  return adopt(fd, error);
}

bool fetch_cloud_data(const OpenedFile&, std::error_code& error) {
  error.clear();
  return true;
}

// Asks the system anew, since OpenedFile::size is the size at opening and the file may have grown
// or shrunk.
std::optional<std::uint64_t> file_size_now(const FileHandle& file, std::error_code& error) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) {
    error.assign(errno, std::system_category());
    return std::nullopt;
  }
  error.clear();
  return static_cast<std::uint64_t>(info.st_size);
}

// Fills `into` unless the file ends first, so a short count with `error` clear means end of file.
// On failure the bytes read so far are still counted, so the caller must check `error` as well.
// pread leaves the descriptor's own position alone, so reads at different offsets don't disturb
// each other.
std::size_t read_at(const FileHandle& file, std::uint64_t offset, std::span<char> into, std::error_code& error) {
  std::size_t done = 0;
  while (done < into.size()) {
    // One call may give less than asked: with offset 100 and 50 bytes wanted, a first read of 20
    // is followed by one for 30 bytes at 120.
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
