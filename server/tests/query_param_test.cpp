/*
 * Checks how the path parameter is cut out of a raw request target and percent-decoded, as a table
 * of targets and expected values.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/query_param.hpp"

namespace pellora_sync_server {
namespace {

TEST(ExtractPathParam, ReadsTheFirstPathPieceOfTheRawQuery) {
  // A plus stays a plus, a broken escape stays as written, and a decoded byte that is not UTF-8
  // becomes U+FFFD (EF BF BD). An empty value is still a value, while a missing "=" or another
  // spelling of the name gives none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
      {"/file-by-path?path=Rock%2FA%20B.flac", "Rock/A B.flac"},
      {"/file-by-path?path=a+b.mp3", "a+b.mp3"},
      {"/file-by-path?x=1&path=a.mp3&path=b.mp3", "a.mp3"},
      {"/file-by-path?path=%ZZ.mp3", "%ZZ.mp3"},
      {"/file-by-path?path=%FF.mp3", "\xEF\xBF\xBD.mp3"},
      {"/file-by-path?path=%e2%82%ac", "\xE2\x82\xAC"},
      {"/file-by-path?path=%4", "%4"},
      {"/file-by-path?path=100%", "100%"},
      {"/file-by-path?path=", ""},
      {"/file-by-path?path=a?b=c", "a?b=c"},
      {"/file-by-path?&&path=x", "x"},
      {"/file-by-path?PATH=a.mp3", std::nullopt},
      {"/file-by-path?path", std::nullopt},
      {"/file-by-path?pathx=a", std::nullopt},
      {"/file-by-path?", std::nullopt},
      {"/file-by-path", std::nullopt},
  };
  for (const auto& [target, expected] : table) {
    EXPECT_EQ(extract_path_param(target), expected) << target;
  }
}

}  // namespace
}  // namespace pellora_sync_server
