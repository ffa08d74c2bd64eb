/*
 * Works out which release asset fits the running program. The build's own system and processor
 * give a target, the target gives lookup keys from specific to general, and the first key found in
 * the manifest decides. A manifest without a platform table describes a single asset instead.
 */
#include "pellora_update/target.hpp"

#include "pellora_update/log.hpp"

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;

Result<UpdateTarget> running_target() {
  // Both parts are fixed at compile time, so an x86 build reports "x86" even on a 64-bit system.
  UpdateTarget target;
#if defined(_WIN32)
  target.os = "windows";
#elif defined(__APPLE__)
  target.os = "darwin";
#elif defined(__linux__)
  target.os = "linux";
#else
  return Error{"Unsupported OS, expected one of `linux`, `darwin` or `windows`.", ""};
#endif
#if defined(__x86_64__) || defined(_M_X64)
  target.arch = "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  target.arch = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  target.arch = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  target.arch = "arm";
#else
  return Error{"Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.", ""};
#endif
  // The install kind is not a property of the build: see install_kind.hpp.
  return target;
}

std::vector<std::string> target_keys(const UpdateTarget& target) {
  std::string base = target.os + "-" + target.arch;
  // The order is the preference: the key with the bundle type is tried first, and the plain
  // "linux-x86_64" form is the fallback.
  if (target.bundle_type) return {base + "-" + *target.bundle_type, base};
  return {base};
}

Result<ReleaseAsset> find_release_asset(const UpdateManifest& manifest, const std::vector<std::string>& keys) {
  // Without the table the keys play no part and both top-level fields are required. With it, those
  // fields are not used as a fallback.
  if (!manifest.platforms) {
    if (!manifest.url) return Error{"the `url` field was not set on the updater response", ""};
    if (!manifest.signature) return Error{"the `signature` field was not set on the updater response", ""};
    return ReleaseAsset{*manifest.url, *manifest.signature};
  }
  for (const std::string& key : keys) {
    updater_log().debug("Searching for updater target '{}' in release data", key);
    if (auto found = manifest.platforms->find(key); found != manifest.platforms->end()) return found->second;
  }
  if (keys.size() == 1) {
    return Error{"the platform `" + keys.front() + "` was not found in the response `platforms` object", ""};
  }
  std::string listed = "[";
  // After the first key the text is longer than "[", which switches the separator on: two keys
  // give ["a", "b"].
  for (const std::string& key : keys) listed += (listed.size() > 1 ? ", \"" : "\"") + key + "\"";
  listed += "]";
  return Error{"None of the fallback platforms `" + listed + "` were found in the response `platforms` object", ""};
}

}  // namespace pellora_update
