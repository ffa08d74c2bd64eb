#pragma once
// Windows has no fork: a test that needs a process to crash or end runs this
// test program again with only one disabled case, which the test's own
// environment variables steer.
#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace pellora_sync {

// Starts the program with `--gtest_filter=test`, runs `meanwhile` while it
// runs, and answers its exit status (none when it could not be started or did
// not end within a minute).
inline std::optional<DWORD> run_test_program_again(const std::wstring& test,
                                                   const std::function<void()>& meanwhile = {}) {
  wchar_t program[MAX_PATH];
  if (::GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return std::nullopt;
  std::wstring command =
      L"\"" + std::wstring(program) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    return std::nullopt;
  }
  if (meanwhile) meanwhile();
  std::optional<DWORD> status;
  if (::WaitForSingleObject(child.hProcess, 60'000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(child.hProcess, &code)) status = code;
  }
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return status;
}

}  // namespace pellora_sync
#endif
