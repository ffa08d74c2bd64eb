// Stands in for pellora-sync.exe in the installer tests (the window cannot run
// under Wine): it appends the command line it was started with to the file named
// by PELLORA_STAND_IN_RECORD, one line per start, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  wchar_t record[MAX_PATH];
  if (GetEnvironmentVariableW(L"PELLORA_STAND_IN_RECORD", record, MAX_PATH) == 0) return 1;
  const wchar_t* line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
  FILE* out = _wfopen(record, L"ab");
  if (out == nullptr) return 1;
  std::fprintf(out, "%s\n", utf8.c_str());
  std::fclose(out);
  return 0;
}
