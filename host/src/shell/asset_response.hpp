#pragma once
// The answer to a web view's request for a page asset, as an HTTP status line,
// headers and body: WebView2 asks the host for every request under the app's
// origin and is handed these.

#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_assets.hpp"

namespace pellora_sync::shell {

struct AssetResponse {
  int status = 0;
  std::string reason;
  std::string headers;  // "Name: value" lines joined by CR LF
  std::string body;
};

// `url` is the request's full URL. Anything outside `origin` is not the page's
// (404); only GET and HEAD read; a path that names no asset answers index.html.
AssetResponse answer_asset_request(std::span<const EmbeddedAsset> assets, std::string_view origin,
                                   std::string_view method, std::string_view url);

}  // namespace pellora_sync::shell
