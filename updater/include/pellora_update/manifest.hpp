#pragma once
// The JSON manifest that the update endpoint serves.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "pellora_common/result.hpp"
#include "pellora_update/semver.hpp"

namespace pellora_update {

// Where one platform's download lives and the Base64 of its minisign signature file.
struct ReleaseAsset {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as received
  // Present when the manifest lists platforms; otherwise `url` and `signature`
  // (either may be missing) apply to every platform.
  std::optional<std::map<std::string, ReleaseAsset>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  boost::json::value raw;
};

// Fails with a short description of the first rule the body breaks.
pellora_common::Result<UpdateManifest> parse_manifest(std::string_view body);

}  // namespace pellora_update
