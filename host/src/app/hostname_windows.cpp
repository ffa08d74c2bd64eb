/*
 * Reads the computer's DNS host name as UTF-8, or gives an empty string on failure.
 */
#include <windows.h>

#include <string>

#include "app/commands.hpp"
#include "pellora_common/utf8.hpp"

namespace pellora_sync {

std::string get_hostname() {
  DWORD length = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &length);
  std::wstring name(length, L'\0');
  if (length == 0 || !GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &length)) return {};
  // The first call counted the terminating null, the second leaves it out, so this cuts it off.
  name.resize(length);
  return pellora_common::utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
}

}  // namespace pellora_sync
