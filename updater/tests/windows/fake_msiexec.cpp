// Stands in for msiexec.exe in the updater's Windows tests: ends with the exit code
// named by PELLORA_FAKE_MSIEXEC_EXIT, as msiexec ends with Windows Installer's result.
#include <cstdlib>

int main() {
  const char* code = std::getenv("PELLORA_FAKE_MSIEXEC_EXIT");
  return code != nullptr ? std::atoi(code) : 1;
}
