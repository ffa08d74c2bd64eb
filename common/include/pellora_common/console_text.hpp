#pragma once
// Writing UTF-8 text to a standard stream so that people read it right. A
// Windows console decodes the bytes a program writes with its code page (437
// or 850 in cmd, not UTF-8): "Música" would show as "M├║sica". There the text
// goes to the console as UTF-16; a file or a pipe gets the UTF-8 bytes as they
// are, on every system.

#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#endif

namespace pellora_common {

#ifdef _WIN32
// The console behind `stream`, or none when it is a file, a pipe or nothing.
inline HANDLE console_of(std::FILE* stream) {
  const int descriptor = ::_fileno(stream);
  if (descriptor < 0) return nullptr;
  auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// The UTF-16 form; bytes that are no UTF-8 become U+FFFD.
inline std::wstring console_utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}
#endif

// Writes `text` to `stream` and flushes it. Not locked: callers that write
// from several threads keep their lines whole themselves.
inline void write_text(std::FILE* stream, std::string_view text) {
#ifdef _WIN32
  if (HANDLE console = console_of(stream)) {
    std::fflush(stream);  // what went through the C library before comes first
    const std::wstring wide = console_utf16(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!::WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0) break;
      done += written;
    }
    return;
  }
#endif
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace pellora_common
