// Stands in for a newer release in the self-update test: when the updated copy is
// relaunched, it records which version started.
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return 1;
  std::ofstream(std::string(home) + "/relaunched-version") << "pellora-sync 3.12.0\n";
  return 0;
}
