/*
 * Asks the configured endpoints in turn for a release manifest and turns a newer version into an
 * offer with the asset for the running platform. An endpoint that fails is logged and the next one
 * is tried, while the first 204 or valid manifest ends the search. Success with an empty optional
 * means there is nothing to install, which callers must tell apart from an Error.
 */
#include <string>

#include "pellora_update/endpoint.hpp"
#include "pellora_update/https_get.hpp"
#include "pellora_update/log.hpp"
#include "pellora_update/updater.hpp"

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;

namespace {

// What one endpoint gave: a manifest, "no update" (204), or nothing usable.
struct EndpointAnswer {
  bool no_content = false;
  std::optional<UpdateManifest> manifest;
};

EndpointAnswer ask_endpoint(const std::string& url) {
  std::string body;
  // The start callback accepts whatever the status is, because the status is judged after the
  // transfer. An error page is therefore read into body but not parsed.
  auto status = https_get({url, {"Accept: application/json"}}, [](const ResponseStart&) { return true; },
                          [&body](std::string_view chunk) { body.append(chunk); });
  if (!status) {
    updater_log().error("failed to check for updates: {}", status.error().message);
    return EndpointAnswer{};
  }
  if (status.value() == 204) {
    updater_log().debug("update endpoint returned 204 No Content");
    return EndpointAnswer{true, std::nullopt};
  }
  if (status.value() < 200 || status.value() > 299) {
    updater_log().error("update endpoint did not respond with a successful status code");
    return EndpointAnswer{};
  }
  auto manifest = parse_manifest(body);
  if (!manifest) {
    updater_log().error("failed to deserialize update response: {}", manifest.error().message);
    return EndpointAnswer{};
  }
  return EndpointAnswer{false, std::move(manifest).value()};
}

}  // namespace

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config) {
  if (config.endpoints.empty()) return Error{"Updater does not have any endpoints set.", ""};
  auto current = parse_semver(config.current_version);
  if (!current) return Error{"the running version is not a semantic version", config.current_version};

  std::optional<UpdateManifest> manifest;
  for (const std::string& endpoint : config.endpoints) {
    std::string url = substitute_placeholders(endpoint, config.current_version, config.target);
    // Checked after substitution, on the exact address about to be requested. A rejected address
    // ends the whole check instead of moving on to the next endpoint.
    if (auto secure = require_secure_endpoint(url); !secure) return secure.error();
    EndpointAnswer answer = ask_endpoint(url);
    if (answer.no_content) return std::optional<UpdateOffer>{};
    if (answer.manifest) {
      manifest = std::move(answer.manifest);
      break;
    }
  }
  if (!manifest) return Error{"Could not fetch a valid release JSON from the remote", ""};
  // With 1.4.0 running, a manifest for 1.4.0 or 1.3.9 ends here with an empty result. Assets are
  // looked up only afterwards, so a missing platform entry is an error only for a newer version.
  if (compare_precedence(manifest->version, *current) <= 0) return std::optional<UpdateOffer>{};

  auto asset = find_release_asset(*manifest, target_keys(config.target));
  if (!asset) return asset.error();
  return std::optional<UpdateOffer>(UpdateOffer{config.current_version, manifest->version_text, manifest->pub_date,
                                                manifest->notes, asset.value(), manifest->raw});
}

}  // namespace pellora_update
