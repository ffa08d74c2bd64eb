/*
 * Pairs each drive letter with its device, then uses the pairs to turn a handle's NT name into a
 * path. The drives are read afresh for each path, so letters linked since are seen.
 */
#include "data/nt_device_path.hpp"

#include "data/windows_file_information.hpp"

namespace pellora_sync_server {

std::vector<DosDrive> dos_drives() {
  std::vector<DosDrive> drives;
  const DWORD letters = ::GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    // Bit 0 is A, so D is tested with 1u << 3.
    if ((letters & (1u << (letter - L'A'))) == 0) continue;
    const std::wstring drive{letter, L':'};
    std::wstring device(1024, L'\0');
    // Several targets come NUL-separated; the first is the one in force.
    if (::QueryDosDeviceW(drive.c_str(), device.data(), static_cast<DWORD>(device.size())) == 0) continue;
    // Drops later targets and the NUL padding, which would otherwise count as part of the device
    // and defeat the prefix match.
    device.resize(device.find(L'\0'));
    drives.push_back({drive, std::move(device)});
  }
  return drives;
}

std::optional<std::filesystem::path> final_path_through_device(HANDLE handle, DWORD& failure) {
  std::optional<std::filesystem::path> nt_name = final_path_of(handle, failure, VOLUME_NAME_NT);
  if (!nt_name) return std::nullopt;
  return std::filesystem::path(path_for_nt_name(nt_name->native(), dos_drives()));
}

}  // namespace pellora_sync_server
