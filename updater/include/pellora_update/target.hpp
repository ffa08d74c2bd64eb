#pragma once
// Which entry of a manifest belongs to this computer.

#include <optional>
#include <string>
#include <vector>

#include "pellora_common/result.hpp"
#include "pellora_update/manifest.hpp"

namespace pellora_update {

struct UpdateTarget {
  std::string os;    // "windows", "linux", "darwin"
  std::string arch;  // "x86", "x86_64", "arm", "aarch64"
  // How the running copy was installed ("nsis", "msi", ...); unknown when empty.
  std::optional<std::string> bundle_type;
};

// The target this program was built for.
pellora_common::Result<UpdateTarget> running_target();

// The keys to look up in `platforms`, most specific first:
// "{os}-{arch}-{bundle_type}" then "{os}-{arch}", or only the latter when the
// install kind is unknown.
std::vector<std::string> target_keys(const UpdateTarget& target);

// Finds the download for the first key present, logging each key it tries. Without
// `platforms` the manifest's top-level `url` and `signature` apply.
pellora_common::Result<ReleaseAsset> find_release_asset(const UpdateManifest& manifest,
                                                             const std::vector<std::string>& keys);

}  // namespace pellora_update
