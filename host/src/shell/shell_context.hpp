#pragma once
// The shell's configuration context: the build settings of the application and
// its window, the page's assets and the window's grants, checked once before
// the application is built.

#include <span>
#include <string>

#include "app/app_settings.hpp"
#include "shell/command_table.hpp"
#include "shell/embedded_assets.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync::shell {

struct ShellContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  settings::WindowSettings window;
  Grants grants;  // of the window `window.label`
  std::span<const EmbeddedAsset> assets;
  std::string scheme;
  std::string origin;
};

pellora_common::Result<ShellContext> build_shell_context(std::span<const EmbeddedAsset> assets);

// Whether `url` belongs to the app's own origin.
bool is_app_origin(const ShellContext& context, std::string_view url);
bool is_app_origin(std::string_view origin, std::string_view url);

}  // namespace pellora_sync::shell
