#include <csignal>
#include <cstring>

#include "app/crash_hook.hpp"

namespace pellora_sync {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
CrashReport installed_report = nullptr;

void on_fatal_signal(int signal) {
  std::signal(signal, SIG_DFL);
  if (installed_report) installed_report(ErrorEvent{strsignal(signal), "the process received a fatal signal", "fatal"});
  std::raise(signal);
}

}  // namespace

void install_crash_hook(CrashReport report) {
  installed_report = report;
  for (int signal : kFatalSignals) std::signal(signal, on_fatal_signal);
}

void remove_crash_hook() {
  for (int signal : kFatalSignals) std::signal(signal, SIG_DFL);
  installed_report = nullptr;
}

}  // namespace pellora_sync
