// A requested path longer than any library's (in bytes or in names) is refused
// on its text alone, before any other rule or disk work.
#include <string>

#include <gtest/gtest.h>

#include "data/shared_file.hpp"
#include "log_capture.hpp"
#include "routes/file_route.hpp"

namespace pellora_sync_server {
namespace {

std::string names(std::size_t count, const char* separator = "/") {
  std::string path;
  for (std::size_t i = 1; i < count; ++i) path += std::string("a") + separator;
  return path + "x.mp3";
}

TEST(PathBounds, TooManyNamesOrBytesAreRefusedBeforeAnyWork) {
  struct Row {
    std::string path;
    bool within;
  };
  const Row rows[] = {
      {names(kMostPathNames), true},
      {names(kMostPathNames, "\\"), true},
      {names(kMostPathNames + 2), false},
      {names(kMostPathNames + 2, "\\"), false},
      {names(2000), false},
      {std::string(kMostPathBytes - 4, 'n') + ".mp3", true},
      {std::string(kMostPathBytes - 3, 'n') + ".mp3", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.substr(0, 40) + "... (" + std::to_string(row.path.size()) + " bytes)");
    EXPECT_EQ(within_path_bounds(row.path), row.within);
    testing::LogCapture logs;
    Result<RequestedFile, Refusal> download = download_request(row.path);
    EXPECT_EQ(download.ok(), row.within);
    if (!row.within) {
      EXPECT_EQ(download.error().message, "path is too long");
      ASSERT_EQ(logs.messages().size(), 1u);
      EXPECT_TRUE(logs.messages()[0].starts_with("rejected: path is too long")) << logs.messages()[0];
    }
    if (row.path.find('\\') == std::string::npos) {
      EXPECT_EQ(static_path_names(row.path).has_value(), row.within);
    }
  }
  // Names hidden in percent escapes count once decoded.
  std::string escaped;
  for (std::size_t i = 0; i <= kMostPathNames; ++i) escaped += "a%2F";
  EXPECT_FALSE(static_path_names(escaped + "x.mp3").has_value());
}

}  // namespace
}  // namespace pellora_sync_server
