/*
 * Checks how a URL path becomes the list of names to walk below the shared root. An empty list
 * stands for the root itself, while nullopt means the path is refused, so the two must not be
 * confused.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routes/file_route.hpp"

namespace pellora_sync_server {
namespace {

using Names = std::optional<std::vector<std::string>>;

// Splitting has to see the decoded text: "/Rock%2Fa.mp3" gives two names, and "%2E%2E" is refused
// like a plain "..". A malformed escape such as "%ZZ" stays as written.
TEST(StaticPathNames, DecodesAndRefusesWhatCouldLeaveTheRoot) {
  const std::vector<std::pair<std::string, Names>> table = {
      {"", std::vector<std::string>{}},
      {"/", std::vector<std::string>{}},
      {"/Rock/A%20B.flac", std::vector<std::string>{"Rock", "A B.flac"}},
      {"//Rock/./a.mp3/", std::vector<std::string>{"Rock", "a.mp3"}},
      {"/Rock%2Fa.mp3", std::vector<std::string>{"Rock", "a.mp3"}},
      {"/a+b%ZZ", std::vector<std::string>{"a+b%ZZ"}},
      {"/..", std::nullopt},
      {"/%2E%2E/x.mp3", std::nullopt},
      {"/Rock/../a.mp3", std::nullopt},
      {"/Rock%5C..%5Ca.mp3", std::nullopt},
      {"/C:/x.mp3", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/%FF.mp3", std::nullopt},
  };
  for (const auto& [path, expected] : table) {
    EXPECT_EQ(static_path_names(path), expected) << path;
  }
}

}  // namespace
}  // namespace pellora_sync_server
