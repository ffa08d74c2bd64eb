#pragma once
// The canonical path of a file on a volume the mount manager does not know
// (ImDisk, some WinFsp mounts): Windows names it by its NT device only
// (\Device\ImDisk0\Music\a.mp3), and that name is turned back into one Windows
// opens: below the drive letter linked to that device, or else through the
// \\?\GLOBALROOT prefix, which reaches any device.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora_sync_server {

// A drive letter and the device it is linked to ("X:", "\Device\ImDisk0").
struct DosDrive {
  std::wstring drive;
  std::wstring device;
};

// The extended-length path for `nt_name`: "\\?\X:" and the rest when a drive's
// device is its beginning (up to a separator; the longest such device wins,
// letters compared without case), "\\?\GLOBALROOT" and the name otherwise.
std::wstring path_for_nt_name(std::wstring_view nt_name, const std::vector<DosDrive>& drives);

#ifdef _WIN32
// The drives of this session and what each is linked to.
std::vector<DosDrive> dos_drives();

// The canonical path of an open file or folder through its NT name, for when
// the DOS name cannot be had. None with the system's error code in `failure`.
std::optional<std::filesystem::path> final_path_through_device(HANDLE handle, DWORD& failure);
#endif

}  // namespace pellora_sync_server
