/*
 * Checks that the date functions turn Unix seconds into the GMT form of HTTP dates and back, and
 * that other text gives nullopt instead of a guessed time.
 */
#include <gtest/gtest.h>

#include "http/http_date.hpp"

namespace pellora_sync_server {
namespace {

TEST(HttpDate, FormatsAndParsesImfFixdate) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(format_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parse_http_date(format_http_date(1700000000)), 1700000000);
}

// The older RFC 850 and asctime forms are refused too, as are a zone other than GMT, an unknown
// month and hour 25.
TEST(HttpDate, OtherTextIsNoDate) {
  for (const char* text : {"", "yesterday", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                           "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Xyz 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 6x Nov 1994 08:49:37 GMT"}) {
    EXPECT_EQ(parse_http_date(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace pellora_sync_server
