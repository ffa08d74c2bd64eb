#pragma once
// The program's arguments as UTF-8 text. On Windows the narrow argv is in the
// ANSI code page, so the arguments are taken from the wide command line instead.

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "pellora_common/utf8.hpp"
#endif

namespace pellora_common {

// Every argument, the program name first.
inline std::vector<std::string> command_line_arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
      std::wstring_view argument(wide[i]);
      arguments.push_back(
          utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(argument.data()), argument.size())));
    }
    ::LocalFree(wide);
    return arguments;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace pellora_common
