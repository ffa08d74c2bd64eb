#include "pellora_common/utf8.hpp"

#include <gtest/gtest.h>

namespace pellora_common {
namespace {

TEST(Utf8, ValidityAndLossyRepair) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"plain", true, "plain"},
      {"K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x8E\xB5", true, "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"\xFF.mp3", false, "\xEF\xBF\xBD.mp3"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                      // cut short: one replacement
      {"\xF0\x9F\x8E" "a", false, "\xEF\xBF\xBD" "a"},
  };
  for (auto [text, valid, repaired] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_valid_utf8(text), valid);
    EXPECT_EQ(to_valid_utf8(text), repaired);
  }
}

}  // namespace
}  // namespace pellora_common
