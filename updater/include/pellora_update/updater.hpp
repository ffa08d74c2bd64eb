#pragma once
// The self-update flow: ask the endpoints for a newer release, then download it
// with progress, verify its minisign signature and install it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "pellora_common/result.hpp"
#include "pellora_update/install.hpp"
#include "pellora_update/manifest.hpp"
#include "pellora_update/target.hpp"

namespace pellora_update {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of a minisign public-key file
  std::string current_version;
  UpdateTarget target;
};

// The release settings of this build (endpoint, public key) for the running
// target, installed as `install_kind` says (install_kind_of; none: unknown).
pellora_common::Result<UpdaterConfig> configured_updater(const std::optional<std::string>& install_kind);

struct UpdateOffer {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the manifest's pub_date
  std::optional<std::string> body;  // the manifest's notes
  ReleaseAsset asset;
  boost::json::value raw_json;
};

// Null when the endpoint has nothing newer than the running version.
pellora_common::Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config);

struct DownloadStarted {
  std::optional<std::uint64_t> content_length;
};
struct DownloadProgress {
  std::uint64_t chunk_length;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;

// The whole body, reporting Started, one Progress per received chunk and Finished.
pellora_common::Result<std::string> download_update(const UpdateOffer& offer,
                                                         const std::function<void(const DownloadEvent&)>& on_event);

// Downloads, verifies against `public_key` and only then installs.
pellora_common::Status download_and_install(const UpdateOffer& offer, const std::string& public_key,
                                                 const InstallContext& context,
                                                 const std::function<void(const DownloadEvent&)>& on_event);

// {"event":"Started","data":{"contentLength":L}}, {"event":"Progress","data":{"chunkLength":K}}, {"event":"Finished"}
boost::json::value download_event_json(const DownloadEvent& event);

// {"rid", "currentVersion", "version", "date", "body", "rawJson"}
boost::json::value offer_json(const UpdateOffer& offer, std::uint64_t rid);

}  // namespace pellora_update
