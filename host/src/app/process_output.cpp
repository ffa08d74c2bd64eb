#include "app/process_output.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "pellora_common/path_text.hpp"
#include "pellora_common/utf8.hpp"
#endif

namespace pellora_sync {

OutputRoute output_route(bool has_handle, bool is_console) {
  if (!has_handle) return OutputRoute::parent_console;
  return is_console ? OutputRoute::console : OutputRoute::bytes;
}

namespace {

std::mutex& output_lock() {
  static std::mutex lock;
  return lock;
}

LineSink byte_writer(std::FILE* stream) {
  return [stream](std::string_view line) {
    std::lock_guard guard(output_lock());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  };
}

#ifdef _WIN32
std::wstring console_line(std::string_view line) {
  return pellora_common::path_from_text(pellora_common::to_valid_utf8(line)).wstring() + L"\r\n";
}

// A console takes UTF-16; bytes would be read in its code page (437: "MÃºsica").
void write_console(HANDLE console, std::string_view line) {
  const std::wstring text = console_line(line);
  DWORD written = 0;
  ::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// While attached, the console's Ctrl+C and Ctrl+Break would end the window by
// default: they are the console's own business.
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  if (event == CTRL_CLOSE_EVENT) {
    ::FreeConsole();
    return TRUE;
  }
  return FALSE;
}

// A GUI program started from a console has none of its own. It writes its lines
// to that console but is attached only while it writes one: a process attached
// to a console ends when the console is closed, and the window must outlive the
// console it was started from.
void write_to_parent_console(std::string_view line) {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // none, or the starter has ended
  HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    write_console(console, line);
    ::CloseHandle(console);
  }
  ::FreeConsole();
}

LineSink windows_writer(DWORD which, std::FILE* stream) {
  HANDLE handle = ::GetStdHandle(which);
  const bool has_handle =
      handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
  DWORD mode = 0;
  switch (output_route(has_handle, has_handle && ::GetConsoleMode(handle, &mode))) {
    case OutputRoute::bytes:
      return byte_writer(stream);
    case OutputRoute::console:
      return [handle](std::string_view line) {
        std::lock_guard guard(output_lock());
        write_console(handle, line);
      };
    case OutputRoute::parent_console:
      break;
  }
  static std::once_flag handler;
  std::call_once(handler, [] { ::SetConsoleCtrlHandler(on_console_event, TRUE); });
  return [](std::string_view line) {
    std::lock_guard guard(output_lock());
    write_to_parent_console(line);
  };
}
#endif

}  // namespace

ProcessOutput standard_process_output() {
#ifdef _WIN32
  return {windows_writer(STD_OUTPUT_HANDLE, stdout), windows_writer(STD_ERROR_HANDLE, stderr)};
#else
  return {byte_writer(stdout), byte_writer(stderr)};
#endif
}

}  // namespace pellora_sync
