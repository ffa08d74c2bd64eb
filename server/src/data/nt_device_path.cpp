/*
 * Matches an NT name against the drives' devices as plain text, without asking the system, and
 * puts the best match's letter in place of the device.
 */
#include "data/nt_device_path.hpp"

#include <algorithm>

namespace pellora_sync_server {
namespace {

wchar_t folded(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Whether `device` (without a trailing separator) is all of `name` or its
// beginning up to a separator.
bool begins_with_device(std::wstring_view name, std::wstring_view device) {
  if (device.empty() || name.size() < device.size()) return false;
  if (!std::equal(device.begin(), device.end(), name.begin(),
                  [](wchar_t a, wchar_t b) { return folded(a) == folded(b); })) {
    return false;
  }
  // Without the separator test, \Device\ImDisk1 would also claim \Device\ImDisk10\a.mp3.
  return name.size() == device.size() || name[device.size()] == L'\\';
}

}  // namespace

std::wstring path_for_nt_name(std::wstring_view nt_name, const std::vector<DosDrive>& drives) {
  const DosDrive* best = nullptr;
  std::size_t best_length = 0;
  for (const DosDrive& drive : drives) {
    std::wstring_view device = drive.device;
    while (!device.empty() && device.back() == L'\\') device.remove_suffix(1);
    // Strictly longer, so of two drives linked to one device the first in the list wins.
    if (device.size() > best_length && begins_with_device(nt_name, device)) {
      best = &drive;
      best_length = device.size();
    }
  }
  if (!best) return L"\\\\?\\GLOBALROOT" + std::wstring(nt_name);
  std::wstring_view rest = nt_name.substr(best_length);
  return L"\\\\?\\" + best->drive + (rest.empty() ? std::wstring(L"\\") : std::wstring(rest));
}

}  // namespace pellora_sync_server
