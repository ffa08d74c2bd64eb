#pragma once
// Turning a configured endpoint into the URL that is fetched.

#include <string>
#include <string_view>

#include "pellora_common/result.hpp"
#include "pellora_update/target.hpp"

namespace pellora_update {

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, plain or
// percent-encoded (%7B%7B...%7D%7D), by the running version and target. An unknown
// install kind becomes "unknown".
std::string substitute_placeholders(std::string_view url, std::string_view current_version,
                                    const UpdateTarget& target);

// Refuses any scheme but https (compared without regard to case).
pellora_common::Status require_secure_endpoint(std::string_view url);

}  // namespace pellora_update
