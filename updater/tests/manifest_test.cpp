/*
 * Feeds JSON texts to parse_manifest and checks either the fields it fills in or the exact message
 * of its refusal. The accepted bodies show which members are optional and that unknown ones are
 * kept. The refused bodies run as one parameterised test, in which a table entry pairs a body with
 * the message for the rule it breaks.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "pellora_update/manifest.hpp"

namespace pellora_update {
namespace {

TEST(Manifest, ReadsEveryMember) {
  const char* body = R"({"version":"3.12.0","notes":"Faster sync","pub_date":"2026-12-01T09:30:00Z",
    "platforms":{"windows-x86_64":{"url":"https://u.example/a.exe","signature":"c2ln"}},"extra":1})";
  auto manifest = parse_manifest(body);
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest.value().version_text, "3.12.0");
  // The version is kept twice: as the text that was sent and as numbers that can be compared.
  EXPECT_EQ(manifest.value().version.minor, 12u);
  EXPECT_EQ(manifest.value().notes, "Faster sync");
  EXPECT_EQ(manifest.value().pub_date, "2026-12-01T09:30:00Z");
  ASSERT_TRUE(manifest.value().platforms);
  EXPECT_EQ(manifest.value().platforms->at("windows-x86_64").url, "https://u.example/a.exe");
  EXPECT_EQ(manifest.value().platforms->at("windows-x86_64").signature, "c2ln");
  // A member the parser does not know is no error and stays readable through `raw`.
  EXPECT_EQ(manifest.value().raw.at("extra").as_int64(), 1);
}

TEST(Manifest, OptionalMembersMayBeMissing) {
  // A version alone is enough. The missing members come back as empty optionals, not as empty
  // strings or an empty map.
  auto manifest = parse_manifest(R"({"version":"3.12.0"})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_FALSE(manifest.value().notes);
  EXPECT_FALSE(manifest.value().pub_date);
  EXPECT_FALSE(manifest.value().platforms);
  EXPECT_FALSE(manifest.value().url);
  EXPECT_FALSE(manifest.value().signature);
}

struct InvalidCase {
  const char* body;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the message as the parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.message; }

class InvalidManifest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidManifest, IsRefusedWithTheBrokenRule) {
  auto manifest = parse_manifest(GetParam().body);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().message, GetParam().message);
}

// The message names the member at fault and, for a malformed version or date, repeats the value.
// The number 312 is not converted to text, and a platform with a `url` but no `signature` fails
// the whole manifest.
INSTANTIATE_TEST_SUITE_P(
    Bodies, InvalidManifest,
    ::testing::Values(
        InvalidCase{"<html>", "invalid JSON"}, InvalidCase{"[]", "the response is not a JSON object"},
        InvalidCase{R"({"notes":"x"})", "missing field `version`"},
        InvalidCase{R"({"version":312})", "`version` is not a string"},
        InvalidCase{R"({"version":"latest"})", "`version` is not a semantic version: latest"},
        InvalidCase{R"({"version":"3.12.0","pub_date":"yesterday"})",
                    "`pub_date` is not a valid RFC 3339 date-time: yesterday"},
        InvalidCase{R"({"version":"3.12.0","notes":["a"]})", "`notes` is not a string"},
        InvalidCase{R"({"version":"3.12.0","platforms":[]})", "`platforms` is not an object"},
        InvalidCase{R"({"version":"3.12.0","platforms":{"linux-x86_64":{"url":"https://u.example/a"}}})",
                    "platform `linux-x86_64` needs string `url` and `signature` fields"}));

}  // namespace
}  // namespace pellora_update
