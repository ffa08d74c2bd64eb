/*
 * Records an unhandled structured exception with the help of a waiting thread. install_crash_hook
 * needs the file from open_crash_record; it creates two events and the recorder thread, then sets
 * the filter. On a crash the filter stores the code, sets crash_seen and waits a limited time for
 * record_written, while the recorder formats and writes the record. Removal uses the same wake-up
 * with `stopping` set, so the recorder ends without writing. A null `recorder` means that no hook
 * is installed.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "app/crash_hook.hpp"
#include "app/crash_record.hpp"

namespace pellora_sync {
namespace {

// The filter runs on the crashed thread, which may have no stack left (a stack
// overflow) and may hold the heap's lock: it only wakes the recorder, a thread
// with a stack of its own that writes the record without allocating.
constexpr DWORD kRecorderStack = 64 * 1024;
constexpr DWORD kRecordWait = 5000;  // ms the crashed thread waits for the record
// Stack the system keeps back on the installing thread for its own overflow.
constexpr ULONG kStackGuarantee = 32 * 1024;

// CreateFileW reports failure as INVALID_HANDLE_VALUE, while the event and thread calls report it
// as null, so the two kinds of handle have different "none" values.
HANDLE record_file = INVALID_HANDLE_VALUE;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
HANDLE crash_seen = nullptr;
HANDLE record_written = nullptr;
HANDLE recorder = nullptr;
// True while a crash may still be recorded. The first crashing thread takes it with an exchange,
// so the recorder is used for one crash at most.
std::atomic<bool> armed{false};
std::atomic<bool> stopping{false};
std::atomic<DWORD> crash_code{0};
char record[kCrashRecordCapacity];
// The digits are overwritten in place, so naming an unlisted code needs no allocation.
char unknown_name[] = "exception 0x00000000";

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    default: {
      static const char digits[] = "0123456789ABCDEF";
      // Writes the highest four bits first, starting at index 12, right after "0x". For code
      // 0x1234ABCD, i = 0 shifts by 28 and gives '1', i = 7 shifts by 0 and gives 'D'.
      for (int i = 0; i < 8; ++i) unknown_name[12 + i] = digits[(code >> (28 - 4 * i)) & 0xF];
      return unknown_name;
    }
  }
}

void write_record(const char* text, std::size_t length) {
  if (record_file == INVALID_HANDLE_VALUE) return;
  ::SetFilePointer(record_file, 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  // SetEndOfFile cuts at the file pointer, which the write has left just behind the new record, so
  // the rest of a longer old one goes.
  if (::WriteFile(record_file, text, static_cast<DWORD>(length), &written, nullptr)) ::SetEndOfFile(record_file);
  ::FlushFileBuffers(record_file);
}

DWORD WINAPI record_crash(void*) {
  ::WaitForSingleObject(crash_seen, INFINITE);
  // crash_seen is set for a crash and for removal alike; `stopping` tells them apart.
  if (!stopping.load()) {
    write_record(record, format_crash_record(record, sizeof record, exception_name(crash_code.load()),
                                             "the process raised an unhandled exception", "fatal"));
  }
  ::SetEvent(record_written);
  return 0;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
  if (armed.exchange(false)) {
    // Stored before the event is set, so the recorder reads this crash's code when it wakes.
    crash_code.store(exception->ExceptionRecord->ExceptionCode);
    ::SetEvent(crash_seen);
    ::WaitForSingleObject(record_written, kRecordWait);
  }
  // The system (or a filter installed before ours) ends the process as usual.
  return previous_filter ? previous_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// Has to run directly after the failed call, since a later system call may replace the thread's
// error value.
std::string last_error_text() { return "system error " + std::to_string(::GetLastError()); }

// Resetting to null makes a second call harmless and lets install_crash_hook run again.
void close_handle(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

pellora_common::Result<std::optional<ErrorEvent>> open_crash_record(const std::filesystem::path& file) {
  close_crash_record();
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  // No sharing: the run that opened the file owns it.
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return pellora_common::Error{"crash record not available", last_error_text()};
  char text[kCrashRecordCapacity];
  DWORD length = 0;
  std::optional<ErrorEvent> earlier;
  // An empty file is a successful read of 0 bytes and gives no earlier event. The read moves the
  // file pointer, so it is set back to the start before the file is emptied.
  if (::ReadFile(handle, text, sizeof text, &length, nullptr) && length > 0) {
    earlier = parse_crash_record(std::string_view(text, length));
  }
  ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  ::SetEndOfFile(handle);
  record_file = handle;
  return earlier;
}

void close_crash_record() {
  if (record_file != INVALID_HANDLE_VALUE) ::CloseHandle(record_file);
  record_file = INVALID_HANDLE_VALUE;
}

void install_crash_hook() {
  if (record_file == INVALID_HANDLE_VALUE || recorder != nullptr) return;
  // Both events are manual-reset and start unset: once set they stay set, so a wake-up that comes
  // before the wait is not lost.
  crash_seen = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  record_written = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  recorder = ::CreateThread(nullptr, kRecorderStack, record_crash, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (crash_seen == nullptr || record_written == nullptr || recorder == nullptr) {
    close_handle(recorder);
    close_handle(crash_seen);
    close_handle(record_written);
    return;
  }
  ULONG guarantee = kStackGuarantee;
  ::SetThreadStackGuarantee(&guarantee);
  // Armed before the filter is in place, so a crash right after the switch is already recorded.
  armed.store(true);
  previous_filter = ::SetUnhandledExceptionFilter(on_unhandled_exception);
}

// Takes the filter away first, then wakes the recorder and waits for it to end; only then are the
// events it uses closed. The file stays open for write_crash_record until close_crash_record.
void remove_crash_hook() {
  if (recorder == nullptr) return;
  ::SetUnhandledExceptionFilter(previous_filter);
  armed.store(false);
  stopping.store(true);
  ::SetEvent(crash_seen);
  ::WaitForSingleObject(recorder, INFINITE);
  close_handle(recorder);
  close_handle(crash_seen);
  close_handle(record_written);
  // Reset for a later install, whose recorder would otherwise skip its record.
  stopping.store(false);
}

void write_crash_record(const ErrorEvent& event) {
  char text[kCrashRecordCapacity];
  write_record(text, format_crash_record(text, sizeof text, event.type.c_str(), event.message.c_str(),
                                         event.level.c_str()));
}

void clear_crash_record() {
  if (record_file == INVALID_HANDLE_VALUE) return;
  ::SetFilePointer(record_file, 0, nullptr, FILE_BEGIN);
  ::SetEndOfFile(record_file);
}

}  // namespace pellora_sync
