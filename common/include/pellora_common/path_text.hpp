#pragma once
// Text from the page and from requests is UTF-8. It becomes a path only here:
// on Windows the narrow std::filesystem::path constructor would read it in the
// ANSI code page and mangle every name outside it.

#include <filesystem>
#include <string>
#include <string_view>

namespace pellora_common {

// The path as UTF-8 text (on POSIX the bytes unchanged).
inline std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.native();
#endif
}

// A path from UTF-8 text.
inline std::filesystem::path path_from_text(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(text);
#endif
}

}  // namespace pellora_common
