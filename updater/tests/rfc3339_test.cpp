/*
 * Checks is_rfc3339 against texts it must accept and texts it must refuse.
 */
#include <gtest/gtest.h>

#include "pellora_update/rfc3339.hpp"

namespace pellora_update {
namespace {

TEST(Rfc3339, AcceptsDateTimes) {
  // 23:59:60 is a leap second, and 2024 a leap year.
  for (const char* text : {"2026-12-16T10:00:00Z", "2026-12-16t10:00:00z", "2026-12-16T10:00:00.123456Z",
                           "2026-12-16T10:00:00+01:00", "2026-12-16T23:59:60-08:30", "2024-02-29T00:00:00Z"}) {
    EXPECT_TRUE(is_rfc3339(text)) << text;
  }
}

TEST(Rfc3339, RefusesEverythingElse) {
  // 29 February 2026 and 31 April have the right shape but are no calendar days. An offset needs
  // its colon, and a decimal point needs digits.
  for (const char* text : {"yesterday", "", "2026-12-16", "2026-12-16T10:00:00", "2026-12-16 10:00:00Z",
                           "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-04-31T00:00:00Z",
                           "2026-12-16T24:00:00Z", "2026-12-16T10:60:00Z", "2026-12-16T10:00:61Z",
                           "2026-12-16T10:00:00.Z", "2026-12-16T10:00:00+0100", "2026-12-16T10:00:00+01:00x",
                           "2026-12-16T10:00:00ZZ", "26-12-16T10:00:00Z"}) {
    EXPECT_FALSE(is_rfc3339(text)) << text;
  }
}

}  // namespace
}  // namespace pellora_update
