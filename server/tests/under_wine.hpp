#pragma once
// Whether the Windows tests run under Wine, whose limits some tests name where
// they meet them. Always false elsewhere.

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora_sync_server::testing {

inline bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

}  // namespace pellora_sync_server::testing
