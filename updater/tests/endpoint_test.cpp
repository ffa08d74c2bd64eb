/*
 * Checks the two steps an endpoint URL goes through, filling in its placeholders and insisting on
 * https, as plain string functions without a server.
 */
#include <gtest/gtest.h>

#include "pellora_update/endpoint.hpp"

namespace pellora_update {
namespace {

TEST(Endpoint, SubstitutesPlainAndPercentEncodedPlaceholders) {
  UpdateTarget windows{"windows", "x86_64", "nsis"};
  EXPECT_EQ(substitute_placeholders("https://u.example/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}",
                                    "3.11.0", windows),
            "https://u.example/windows/x86_64/3.11.0?k=nsis");
  // Encoded braces count in upper and lower case hex, and both spellings may stand in one URL.
  EXPECT_EQ(substitute_placeholders("https://u.example/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/{{target}}", "3.11.0",
                                    windows),
            "https://u.example/windows-x86_64/windows");
  EXPECT_EQ(substitute_placeholders("https://u.example/sync/update.json", "3.11.0", windows),
            "https://u.example/sync/update.json");
  // A target without a bundle type yields the word "unknown" rather than an empty piece.
  EXPECT_EQ(substitute_placeholders("https://u.example/{{bundle_type}}", "3.11.0", {"linux", "x86_64", {}}),
            "https://u.example/unknown");
}

TEST(Endpoint, OnlyHttpsIsAccepted) {
  EXPECT_TRUE(require_secure_endpoint("https://u.example/sync/update.json"));
  EXPECT_TRUE(require_secure_endpoint("HTTPS://u.example/sync/update.json"));
  for (const char* url : {"http://u.example/sync/update.json", "ftp://u.example/x", "u.example/x", "httpsx://a"}) {
    auto refused = require_secure_endpoint(url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
  }
}

}  // namespace
}  // namespace pellora_update
