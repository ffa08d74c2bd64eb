#pragma once
// An open file read at explicit offsets, so a download is streamed from the one
// handle it was opened with, and its length comes from that handle.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

namespace pellora_sync_server {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;  // a file descriptor
#endif

class FileHandle {
 public:
  explicit FileHandle(NativeFile fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  NativeFile fd() const { return fd_; }

 private:
  NativeFile fd_;
};

struct OpenedFile {
  std::shared_ptr<FileHandle> handle;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // since 1970 UTC
  bool is_regular = false;
  bool is_directory = false;
};

// Opens for reading and reads the metadata from the open handle. Blocks.
std::optional<OpenedFile> open_for_reading(const std::filesystem::path& path, std::error_code& error);

// Fills `into` from `offset`; fewer bytes than asked only at the end of the file. Blocks.
std::size_t read_at(const FileHandle& file, std::uint64_t offset, std::span<char> into,
                    std::error_code& error);

}  // namespace pellora_sync_server
