#include <windows.h>

#include <cstdio>
#include <string>

#include "app/crash_hook.hpp"

namespace pellora_sync {
namespace {

CrashReport installed_report = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

std::string exception_name(DWORD code) {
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
      char text[32];
      std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
      return text;
    }
  }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
  if (CrashReport report = installed_report) {
    installed_report = nullptr;
    report(ErrorEvent{exception_name(exception->ExceptionRecord->ExceptionCode),
                      "the process raised an unhandled exception", "fatal"});
  }
  // The system (or a filter installed before ours) ends the process as usual.
  return previous_filter ? previous_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_crash_hook(CrashReport report) {
  installed_report = report;
  previous_filter = ::SetUnhandledExceptionFilter(on_unhandled_exception);
}

void remove_crash_hook() {
  ::SetUnhandledExceptionFilter(previous_filter);
  installed_report = nullptr;
}

}  // namespace pellora_sync
