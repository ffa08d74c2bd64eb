/*
 * Runs tables of byte strings and UTF-16 strings through the validity check, the lossy repair and
 * the conversion, comparing exact bytes.
 */
#include "pellora_common/utf8.hpp"

#include <gtest/gtest.h>

namespace pellora_common {
namespace {

TEST(Utf8, ValidityAndLossyRepair) {
  // The number of replacements follows from how far each sequence matches. ED allows a second byte
  // only up to 9F, so ED A0 80 breaks after ED, and A0 and 80 then fail as lead bytes: three
  // replacements. F0 9F 8E matches three of four bytes and yields one, with the following letter
  // kept.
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

TEST(Utf8, FromUtf16WithUnpairedSurrogatesReplaced) {
  // U+1F3B5 arrives as the pair D83C DFB5: 0x10000 + (0x3C << 10) + 0x3B5.
  const std::pair<std::u16string, const char*> cases[] = {
      {u"M\u00fasica", "M\xC3\xBAsica"},
      {u"\u20ac \U0001F3B5", "\xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xEF\xBF\xBD" "b"},  // high surrogate alone
      {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},                // low surrogate first
      {std::u16string(u"x") + char16_t(0xD83C), "x\xEF\xBF\xBD"},           // cut short at the end
  };
  for (const auto& [wide, narrow] : cases) {
    SCOPED_TRACE(narrow);
    EXPECT_EQ(utf8_from_utf16(wide), narrow);
  }
}

}  // namespace
}  // namespace pellora_common
