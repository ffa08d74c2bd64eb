#pragma once
// A file opened for appending that other programs may read, write, rename and
// delete while it is open (a log viewer, a second instance of the application),
// and a rename that replaces its target.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "pellora_common/result.hpp"

namespace pellora_sync {

class AppendFile {
 public:
#ifdef _WIN32
  using Native = void*;  // a HANDLE
#else
  using Native = int;
#endif

  // Creates the file when missing; never truncates it.
  static pellora_common::Result<AppendFile> open(const std::filesystem::path& file);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Straight to the system, no buffer of our own: a line written is in the file.
  bool write(std::string_view bytes);
  // The size at opening plus what this handle wrote.
  std::uint64_t size() const { return size_; }

 private:
  AppendFile(Native native, std::uint64_t size) : native_(native), size_(size) {}
  void close();

  Native native_;
  std::uint64_t size_;
};

// Renames `from` to `to`, replacing `to`; false when the system refuses.
bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pellora_sync
