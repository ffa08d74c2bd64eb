/*
 * Table tests of how the text of a path is split by Windows rules; they pass only strings and make
 * no file. A helper joins the components that split_windows_path yields into one string of kind
 * letters and texts, so a case compares a whole split at once. The last test checks which
 * component final_name picks.
 */
#include "pellora_sync_server/windows_path.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pellora_sync_server {
namespace {

// Components written as kind letters: P prefix, R root, C ".", D "..", N name.
std::string describe(std::string_view path) {
  std::string out;
  for (const PathComponent& component : split_windows_path(path)) {
    // The kind's number is an offset into these letters, so the order of the enumerators matters:
    // a kind with the value 3 gives D.
    const char* kind = "PRCDN" + static_cast<int>(component.kind);
    out += std::string(1, *kind) + "(" + std::string(component.text) + ")";
  }
  return out;
}

TEST(WindowsPath, SplitsByWindowsRules) {
  // A root is always reported as a backslash, while a prefix keeps its slashes as written. "."
  // survives only at the start.
  const std::pair<const char*, const char*> cases[] = {
      {"Rock/a.mp3", "N(Rock)N(a.mp3)"},
      {"Rock\\a.mp3", "N(Rock)N(a.mp3)"},
      {"Rock//a.mp3/", "N(Rock)N(a.mp3)"},
      {"Rock/./a.mp3", "N(Rock)N(a.mp3)"},
      {"./Rock/a.mp3", "C(.)N(Rock)N(a.mp3)"},
      {".", "C(.)"},
      {"Rock/../a.mp3", "N(Rock)D(..)N(a.mp3)"},
      {"../a.mp3", "D(..)N(a.mp3)"},
      {"/Rock/a.mp3", "R(\\)N(Rock)N(a.mp3)"},
      {"C:/Music/a.mp3", "P(C:)R(\\)N(Music)N(a.mp3)"},
      {"C:a.mp3", "P(C:)N(a.mp3)"},
      {"\\\\server\\share\\a.mp3", "P(\\\\server\\share)R(\\)N(a.mp3)"},
      {"//server/share/a.mp3", "P(//server/share)R(\\)N(a.mp3)"},
      {"\\\\?\\C:\\a.mp3", "P(\\\\?\\C:)R(\\)N(a.mp3)"},
      {"\\\\?\\UNC\\srv\\share\\a", "P(\\\\?\\UNC\\srv\\share)R(\\)N(a)"},
      {"\\\\.\\COM1", "P(\\\\.\\COM1)"},
      {"\\\\server", "R(\\)N(server)"},  // no share: not a prefix
      {"...", "N(...)"},
      {"..foo/.x", "N(..foo)N(.x)"},
      {"", ""},
  };
  for (auto [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(describe(path), expected);
  }
}

// Trailing separators and "." are passed over; "..", a bare prefix or a bare root gives no name.
TEST(WindowsPath, FinalName) {
  EXPECT_EQ(final_name("Rock/a.mp3/"), std::optional<std::string_view>("a.mp3"));
  EXPECT_EQ(final_name("Rock/."), std::optional<std::string_view>("Rock"));
  EXPECT_EQ(final_name("Rock/.."), std::nullopt);
  EXPECT_EQ(final_name("C:"), std::nullopt);
  EXPECT_EQ(final_name("\\"), std::nullopt);
}

}  // namespace
}  // namespace pellora_sync_server
