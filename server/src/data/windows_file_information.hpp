#pragma once
// What GetFileInformationByHandle tells about a file, in the server's terms.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "data/file_system.hpp"

namespace pellora_sync_server {

struct UnixTime {
  std::int64_t seconds = 0;  // since 1970, rounded down
  std::uint32_t nanoseconds = 0;
};

// The system's message for `code`, as UTF-8 without the trailing line break.
std::string windows_error_text(DWORD code);

// The canonical path of an open file or folder: the extended-length form, names
// as stored on disk. None with the system's error code in `failure`. With
// VOLUME_NAME_NT as `volume`, the NT name (\Device\HarddiskVolume3\...) instead.
std::optional<std::filesystem::path> final_path_of(HANDLE handle, DWORD& failure, DWORD volume = VOLUME_NAME_DOS);

// FILETIME counts 100 ns ticks since 1601.
inline UnixTime unix_time(const FILETIME& time) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  const auto ticks = static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return {ticks / kTicksPerSecond - kSecondsFrom1601To1970, static_cast<std::uint32_t>(ticks % kTicksPerSecond * 100)};
}

// The volume serial number and file index name a file as device and inode do.
inline FileMetadata metadata_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileMetadata metadata;
  metadata.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  metadata.is_regular = !metadata.is_folder;
  metadata.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  metadata.modified_seconds = unix_time(info.ftLastWriteTime).seconds;
  metadata.id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return metadata;
}

}  // namespace pellora_sync_server
