/*
 * Checks parse_semver and compare_precedence together: texts are parsed first, then compared by
 * the rules of semantic versioning.
 */
#include <gtest/gtest.h>

#include "pellora_update/semver.hpp"

namespace pellora_update {
namespace {

struct PrecedenceCase {
  const char* lower;
  const char* higher;
};

// GoogleTest finds this by argument-dependent lookup and shows the pair instead of the struct's
// raw bytes.
void PrintTo(const PrecedenceCase& c, std::ostream* out) { *out << c.lower << " < " << c.higher; }

class SemVerPrecedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(SemVerPrecedence, OrdersBothWays) {
  auto lower = parse_semver(GetParam().lower);
  auto higher = parse_semver(GetParam().higher);
  // Stops here if either text does not parse, since the lines below dereference both.
  ASSERT_TRUE(lower && higher);
  EXPECT_TRUE(compare_precedence(*lower, *higher) < 0);
  EXPECT_TRUE(compare_precedence(*higher, *lower) > 0);
}

// Numbers compare by value, so 3.9.0 is below 3.10.0 and beta.2 below beta.11, where text order
// would say the opposite. A pre-release precedes its release, and a numeric identifier precedes a
// word.
INSTANTIATE_TEST_SUITE_P(Versions, SemVerPrecedence,
                         ::testing::Values(PrecedenceCase{"3.11.0", "3.12.0"}, PrecedenceCase{"3.11.0", "3.11.1"},
                                           PrecedenceCase{"3.11.0", "4.0.0"}, PrecedenceCase{"3.9.0", "3.10.0"},
                                           PrecedenceCase{"3.12.0-beta", "3.12.0"},
                                           PrecedenceCase{"3.11.0", "3.12.0-alpha.1"},
                                           PrecedenceCase{"1.0.0-alpha", "1.0.0-alpha.1"},
                                           PrecedenceCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                           PrecedenceCase{"1.0.0-beta.2", "1.0.0-beta.11"},
                                           PrecedenceCase{"1.0.0-beta.11", "1.0.0-rc.1"}));

TEST(SemVer, BuildMetadataDoesNotCount) {
  auto plain = parse_semver("3.11.0");
  auto with_build = parse_semver("3.11.0+win.42");
  ASSERT_TRUE(plain && with_build);
  EXPECT_TRUE(compare_precedence(*plain, *with_build) == 0);
  EXPECT_EQ(with_build->build, "win.42");
}

TEST(SemVer, RefusesMalformedVersions) {
  // Leading zeros are refused in the core (03) and in a numeric pre-release identifier (01). The
  // last number does not fit a signed 64-bit integer.
  for (const char* text : {"", "3.11", "3.11.0.1", "v3.11.0", "03.11.0", "3.11.0-", "3.11.0-01", "3.11.0+",
                           "3.11.0-a..b", "3.x.0", " 3.11.0", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

}  // namespace
}  // namespace pellora_update
