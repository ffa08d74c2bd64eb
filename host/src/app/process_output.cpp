#include "app/process_output.hpp"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora_sync {
namespace {

std::mutex& output_lock() {
  static std::mutex lock;
  return lock;
}

LineSink line_writer(std::FILE* stream) {
  return [stream](std::string_view line) {
    std::lock_guard guard(output_lock());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  };
}

#ifdef _WIN32
bool has_stream(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A GUI-subsystem program starts without standard streams unless its starter
// redirected them. Started from a console, it writes its lines to that console.
void attach_parent_console() {
  bool out = has_stream(STD_OUTPUT_HANDLE);
  bool err = has_stream(STD_ERROR_HANDLE);
  if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
}
#endif

}  // namespace

ProcessOutput standard_process_output() {
#ifdef _WIN32
  static std::once_flag attached;
  std::call_once(attached, attach_parent_console);
#endif
  return {line_writer(stdout), line_writer(stderr)};
}

}  // namespace pellora_sync
