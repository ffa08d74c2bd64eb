/*
 * The Windows side of the append-only file and the replacing rename, built on a HANDLE that one
 * object owns at a time. INVALID_HANDLE_VALUE marks an object that has given its file away.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "app/append_file.hpp"
#include "pellora_common/path_text.hpp"

namespace pellora_sync {

// FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put each write at the end of the file,
// and OPEN_ALWAYS creates a missing file but keeps the content of an existing one.
pellora_common::Result<AppendFile> AppendFile::open(const std::filesystem::path& file) {
  // Delete sharing lets another instance rotate the file (a rename) while this
  // one has it open; without it the rename fails for as long as we hold it.
  HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return pellora_common::Error{"cannot open " + pellora_common::path_text(file),
                                 "Windows error " + std::to_string(::GetLastError())};
  }
  LARGE_INTEGER size{};
  // If the size cannot be read, counting starts at 0 and covers only this handle's writes.
  if (!::GetFileSizeEx(handle, &size)) size.QuadPart = 0;
  return AppendFile(handle, static_cast<std::uint64_t>(size.QuadPart));
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : native_(std::exchange(other.native_, INVALID_HANDLE_VALUE)), size_(other.size_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, INVALID_HANDLE_VALUE);
    size_ = other.size_;
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  // The handle is exchanged for the marker as it is closed, so a second close does nothing.
  if (native_ != INVALID_HANDLE_VALUE) ::CloseHandle(std::exchange(native_, INVALID_HANDLE_VALUE));
}

bool AppendFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit length, so larger input goes out in pieces of at most 1 GiB; 2.5
    // GiB takes at least three calls.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(native_, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
    size_ += written;
  }
  return true;
}

// Without the flag the move fails when the target exists. Copying is not allowed either, so a file
// cannot be moved to another volume this way.
bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace pellora_sync
