/*
 * Builds the shell's context from the build settings once the page assets pass their check, and
 * decides whether a URL lies within the app's origin.
 */
#include "shell/shell_context.hpp"

#include "shell/page_assets.hpp"

namespace pellora_sync::shell {

pellora_common::Result<ShellContext> build_shell_context(std::span<const EmbeddedAsset> assets) {
  auto page = check_page_assets(assets);
  if (!page) return page.error();
  return ShellContext{std::string(settings::kProductName),
                      std::string(settings::kVersion),
                      std::string(settings::kIdentifier),
                      settings::kMainWindow,
                      Grants(std::begin(settings::kMainWindowGrants), std::end(settings::kMainWindowGrants)),
                      assets,
                      std::string(settings::kAppScheme),
                      std::string(settings::kAppOrigin)};
}

bool is_app_origin(const ShellContext& context, std::string_view url) { return is_app_origin(context.origin, url); }

bool is_app_origin(std::string_view origin, std::string_view url) {
  // An empty origin would be a prefix of every URL, so it matches none.
  if (origin.empty() || !url.starts_with(origin)) return false;
  url.remove_prefix(origin.size());
  return url.empty() || url.front() == '/' || url.front() == '?' || url.front() == '#';
}

}  // namespace pellora_sync::shell
