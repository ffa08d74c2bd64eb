#pragma once
// Serving the page from the compressed files in the executable. A path that is
// not among them answers index.html, so the page's own routes load the page.

#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_assets.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync::shell {

struct PageAsset {
  std::string path;
  std::string mime_type;
  std::string body;
};

// The asset path of a request URL on the app's scheme: no scheme, host, query or
// fragment, percent-decoded; "/" names "/index.html".
std::string asset_path_of(std::string_view url);

std::string mime_type_for(std::string_view path);

// The decompressed asset for `path`, or index.html when there is none.
pellora_common::Result<PageAsset> load_page_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// Fails when the assets cannot serve a page (no index.html).
pellora_common::Status check_page_assets(std::span<const EmbeddedAsset> assets);

}  // namespace pellora_sync::shell
