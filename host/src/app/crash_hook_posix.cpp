/*
 * Turns a fatal signal into a small record in a file that was opened and locked beforehand.
 * open_crash_record has to succeed first, because install_crash_hook does nothing without the
 * descriptor it leaves in record_fd. When a signal arrives, the handler formats the record into a
 * static buffer, writes it through that descriptor and raises the signal again with its default
 * action. Ordinary threads write and clear the same record through the same descriptor.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/crash_hook.hpp"
#include "app/crash_record.hpp"

namespace pellora_sync {
namespace {

struct FatalSignal {
  int number;
  const char* name;
};
// SIGABRT is not in the list. With it, the abort that ends std::terminate would replace the event
// just written by write_crash_record with a plain signal record.
constexpr FatalSignal kFatalSignals[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}};

int record_fd = -1;
char record[kCrashRecordCapacity];  // formatted in the handler, which may not allocate
// A stack of its own for the handler, so a thread that overflowed its stack
// (the one that installed the hook) still gets its record written.
char handler_stack[64 * 1024];

const char* signal_name(int signal) {
  for (const FatalSignal& fatal : kFatalSignals) {
    if (fatal.number == signal) return fatal.name;
  }
  return "fatal signal";
}

// Async-signal-safe: only pwrite and ftruncate.
void write_record(const char* text, std::size_t length) {
  if (record_fd < 0) return;
  // Written from offset 0 over whatever is there, then cut to length, so no tail of a longer
  // record remains. After a short write the file is not cut.
  if (::pwrite(record_fd, text, length, 0) == static_cast<ssize_t>(length)) {
    static_cast<void>(::ftruncate(record_fd, static_cast<off_t>(length)));
  }
}

void on_fatal_signal(int signal) {
  const std::size_t length = format_crash_record(record, sizeof record, signal_name(signal),
                                                 "the process received a fatal signal", "fatal");
  write_record(record, length);
  // The default action ends the process as it would have without the hook.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

pellora_common::Result<std::optional<ErrorEvent>> open_crash_record(const std::filesystem::path& file) {
  close_crash_record();
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
  // hold the lock after this run has ended.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return pellora_common::Error{"crash record not available", error_text(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd);
    return pellora_common::Error{"crash record held by another run", error_text(error)};
  }
  char text[kCrashRecordCapacity];
  const ssize_t length = ::pread(fd, text, sizeof text, 0);
  std::optional<ErrorEvent> earlier =
      length > 0 ? parse_crash_record(std::string_view(text, static_cast<std::size_t>(length))) : std::nullopt;
  // Emptied only after the read and under the lock, so one run alone takes the earlier record.
  static_cast<void>(::ftruncate(fd, 0));
  record_fd = fd;
  return earlier;
}

void close_crash_record() {
  if (record_fd >= 0) ::close(record_fd);
  record_fd = -1;
}

void install_crash_hook() {
  if (record_fd < 0) return;
  stack_t stack{};
  stack.ss_sp = handler_stack;
  stack.ss_size = sizeof handler_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_handler = on_fatal_signal;
  // Without SA_ONSTACK the handler would run on the stack that has just overflowed.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const FatalSignal& fatal : kFatalSignals) ::sigaction(fatal.number, &action, nullptr);
}

void remove_crash_hook() {
  for (const FatalSignal& fatal : kFatalSignals) ::signal(fatal.number, SIG_DFL);
}

void write_crash_record(const ErrorEvent& event) {
  // A buffer of its own: `record` belongs to the signal handler, which may interrupt this call.
  char text[kCrashRecordCapacity];
  write_record(text, format_crash_record(text, sizeof text, event.type.c_str(), event.message.c_str(),
                                         event.level.c_str()));
}

void clear_crash_record() {
  if (record_fd >= 0) static_cast<void>(::ftruncate(record_fd, 0));
}

}  // namespace pellora_sync
