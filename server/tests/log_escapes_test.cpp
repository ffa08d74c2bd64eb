// Values from clients written into the log: nothing in them may act on a
// terminal or reorder the line around them.
#include <gtest/gtest.h>

#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {
namespace {

TEST(QuotedForm, EscapesEveryControlAndBidirectionalCharacter) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"Rock/A B.flac", R"("Rock/A B.flac")"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5\""},  // é, —, a note
      {"a\nb\tc\x01\x7f", R"("a\nb\tc\u{1}\u{7f}")"},
      {"\xc2\x9b" "31m", R"("\u{9b}31m")"},                                          // CSI, a C1 control
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u{80}\\u{9f}\xc2\xa0\""},                  // C1 ends before NBSP
      {"evil\xe2\x80\xae" "3pm.flac", R"("evil\u{202e}3pm.flac")"},               // right-to-left override
      {"\xe2\x80\xaa\xe2\x80\x8f\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c", R"("\u{202a}\u{200f}\u{2066}\u{2069}\u{61c}")"},
      {"\xe2\x80", "\"\xe2\x80\""},  // a cut sequence is left as it is
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_form(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace pellora_sync_server
