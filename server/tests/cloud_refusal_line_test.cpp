/*
 * Checks which Windows error codes produce a log line blaming the cloud provider, what that line
 * says, and that other codes produce none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/windows_failure_kind.hpp"

namespace pellora_sync_server {
namespace {

TEST(CloudRefusalLine, NamesTheProviderAndQuotesThePath) {
  struct Case {
    std::uint32_t code;
    const char* what;
    std::optional<std::string> line;
  };
  // The path is already quoted and escaped, so the expected lines contain it unchanged; quoting it
  // again would fail the comparison.
  const std::string path = R"("C:\\Music\\song.flac")";  // as quoted_form gives it
  // Codes 358 to 397 count as cloud errors, both ends included, with 357 and 398 pinning the
  // edges. 426 lies outside that block but belongs with them, and 362 lies inside it yet has a
  // wording of its own.
  const std::vector<Case> table = {
      {362, "provider not running", "cannot read " + path + ": its cloud provider is not running"},
      {395, "access denied: the app blocked in the provider's notification",
       "cannot read " + path + ": its cloud provider refused access"},
      {358, "first of the cloud file errors", "cannot read " + path + ": its cloud provider refused access"},
      {397, "last of the cloud file errors", "cannot read " + path + ": its cloud provider refused access"},
      {426, "cloud request timeout", "cannot read " + path + ": its cloud provider refused access"},
      {357, "just below the cloud file errors", std::nullopt},
      {398, "just above the cloud file errors", std::nullopt},
      {5, "plain access denied is no cloud refusal", std::nullopt},
      {2, "file not found", std::nullopt},
  };
  for (const Case& c : table) EXPECT_EQ(cloud_refusal_line(c.code, path), c.line) << c.code << " " << c.what;
}

}  // namespace
}  // namespace pellora_sync_server
