#pragma once
// An open file read at explicit offsets, so a download is streamed from the one
// handle it was opened with, and everything known about it (length, times,
// identity, hidden attribute, where it lies) comes from that handle. Files are
// opened non-blocking and kept only when they are regular files or folders: a
// named pipe or a device below the shared folder must never hold a thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "data/file_system.hpp"

namespace pellora_sync_server {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
inline constexpr NativeFile kNoFile = nullptr;  // what a moved-from handle holds
#else
using NativeFile = int;  // a file descriptor
inline constexpr NativeFile kNoFile = -1;
#endif

class FileHandle {
 public:
  explicit FileHandle(NativeFile fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, kNoFile)) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  NativeFile fd() const { return fd_; }

 private:
  NativeFile fd_;
};

// Whether an open may wait for the disk. A network thread refuses: it opens
// only what the system finds in its caches, and hands anything else to the
// blocking pool (`would_wait`).
enum class Waiting { allowed, refused };

// The open was refused because it would have waited for the disk.
inline bool would_wait(const std::error_code& error) {
  return error == std::errc::resource_unavailable_try_again;
}

// The file is held by another program for now (Windows: opened exclusively or
// locked; the open was retried briefly first): asked again later, it may open.
inline bool is_busy(const std::error_code& error) { return error == std::errc::device_or_resource_busy; }

struct OpenedFile {
  std::shared_ptr<FileHandle> handle;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;      // since 1970 UTC
  std::uint32_t modified_nanoseconds = 0;  // the fraction of that second
  // When the file's data or attributes last changed, set by the system alone:
  // unlike the modification time, no program can put it back.
  std::int64_t changed_seconds = 0;
  std::uint32_t changed_nanoseconds = 0;
  std::uint64_t device = 0;  // with `inode`, which file this is (on Windows the
  std::uint64_t inode = 0;   // volume serial number and the file index)
  bool is_regular = false;
  bool is_directory = false;
  bool hidden = false;    // carries the hidden attribute
  bool in_cloud = false;  // its data is fetched from a cloud provider on first read (Windows)
};

// Where the open file or folder lies: its canonical path, as the system names
// it (on Windows the extended-length form). Blocks.
std::optional<std::filesystem::path> canonical_path_of(const FileHandle& file, std::error_code& error);

#ifdef _WIN32
// What the Windows error of a failed open means here: a sharing or lock
// violation is `is_busy`; others as the rest of the server reads them.
std::error_code open_failure(unsigned long code);
#endif

// Opens `path`, following every link and junction on its way: where the file
// really lies is then asked of the handle. Regular files and folders only.
std::optional<OpenedFile> open_following_links(const std::filesystem::path& path, std::error_code& error);

// Linux only: Windows holds no folder open (an open folder keeps its drive from
// being ejected) and has no open below a folder that refuses links on the way.
#ifndef _WIN32
// A folder held open, so files are reached relative to it.
std::optional<FileHandle> open_folder(const std::filesystem::path& folder, std::error_code& error);

// The device and inode of an open file or folder, or of what a path names
// (after following links).
std::optional<FileId> identity_of(const FileHandle& file, std::error_code& error);
std::optional<FileId> identity_of(const std::filesystem::path& path, std::error_code& error,
                                  Waiting waiting = Waiting::allowed);

// Opens `relative` below `folder` when no link lies on its way and no
// component leaves the folder. Fails with `errc::too_many_symbolic_link_levels`
// when a link lies on its way or the system can't tell (`needs_full_resolution`).
// Regular files and folders only: anything else fails with `errc::no_such_device`.
// With `Waiting::refused`, a name on the way that is not in the system's caches
// fails it with `would_wait`.
std::optional<OpenedFile> open_beneath(const FileHandle& folder, const std::filesystem::path& relative,
                                       std::error_code& error, Waiting waiting = Waiting::allowed);

// Opens `path` when no link lies on its way, like `open_beneath` but from the
// root: for a path that holds no "." or "..", such as a canonical path joined
// with plain names.
std::optional<OpenedFile> open_without_links(const std::filesystem::path& path, std::error_code& error,
                                             Waiting waiting = Waiting::allowed);

// Tests only: every open that refuses to wait then fails as if a name on its
// way were not in the caches, so the way through the blocking pool is taken.
void pretend_cache_misses(bool on);

// Whether `open_beneath` failed only because it could not decide on its own.
bool needs_full_resolution(const std::error_code& error);
#endif

// Makes the cloud provider fetch a file that is `in_cloud`, by reading its first
// byte, so a file it cannot fetch fails before an answer has begun rather than
// in the middle of a download. True when the data is there. Blocks.
bool fetch_cloud_data(const OpenedFile& file, std::error_code& error);

// The file's size as it is now (it may have changed since it was opened).
std::optional<std::uint64_t> file_size_now(const FileHandle& file, std::error_code& error);

// Fills `into` from `offset`; fewer bytes than asked only at the end of the file. Blocks.
std::size_t read_at(const FileHandle& file, std::uint64_t offset, std::span<char> into,
                    std::error_code& error);

}  // namespace pellora_sync_server
