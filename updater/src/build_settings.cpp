/*
 * Assembles the updater's configuration from build constants and the running target, whose error
 * is passed on.
 */
#include <string>

#include "pellora_update/updater.hpp"

namespace pellora_update {

pellora_common::Result<UpdaterConfig> configured_updater(const std::optional<std::string>& install_kind) {
  auto target = running_target();
  if (!target) return target.error();
  target.value().bundle_type = install_kind;
  std::string endpoint = PELLORA_UPDATE_ENDPOINT;
  UpdaterConfig config;
  // With no endpoint set the list stays empty, which check_for_update reports as an error.
  if (!endpoint.empty()) config.endpoints.push_back(endpoint);
  config.public_key = PELLORA_UPDATE_PUBKEY;
  config.current_version = PELLORA_VERSION;
  config.target = target.value();
  return config;
}

}  // namespace pellora_update
