#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora_update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
  std::string build;                     // ignored by precedence
};

std::optional<SemVer> parse_semver(std::string_view text);

// Precedence order: build metadata is ignored, a pre-release ranks below its release,
// numeric identifiers compare as numbers and below alphanumeric ones.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace pellora_update
