#include "data/name_rules.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace pellora_sync_server {
namespace {

// Device names, lower-cased. "¹", "²" and "³" count as digits after COM and LPT.
constexpr std::array<std::string_view, 6> kDevices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
constexpr std::array<std::string_view, 13> kPortDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                          "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

bool is_device(std::string_view name) {
  // The system looks at the text before the first dot, without trailing spaces.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
  std::string_view view = stem;
  if (!view.starts_with("com") && !view.starts_with("lpt")) return false;
  return std::find(kPortDigits.begin(), kPortDigits.end(), view.substr(3)) != kPortDigits.end();
}

}  // namespace

std::optional<std::string_view> windows_name_problem(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return "names a data stream";
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return "ends in a dot or space";
  if (is_device(name)) return "names a device";
  return std::nullopt;
}

bool is_plain_name_here(std::string_view name) {
#ifdef _WIN32
  return !windows_name_problem(name);
#else
  (void)name;
  return true;
#endif
}

}  // namespace pellora_sync_server
