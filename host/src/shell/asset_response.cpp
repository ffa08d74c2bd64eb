#include "shell/asset_response.hpp"

#include "shell/page_assets.hpp"
#include "shell/shell_context.hpp"

namespace pellora_sync::shell {

namespace {

bool is_text(std::string_view mime_type) {
  return mime_type.starts_with("text/") || mime_type == "application/json" || mime_type == "image/svg+xml";
}

AssetResponse failure(int status, std::string reason, std::string headers = {}) {
  return {status, std::move(reason), std::move(headers), {}};
}

}  // namespace

AssetResponse answer_asset_request(std::span<const EmbeddedAsset> assets, std::string_view origin,
                                   std::string_view method, std::string_view url) {
  if (!is_app_origin(origin, url)) return failure(404, "Not Found");
  if (method != "GET" && method != "HEAD") return failure(405, "Method Not Allowed", "Allow: GET, HEAD");
  auto asset = load_page_asset(assets, asset_path_of(url));
  if (!asset) return failure(500, "Internal Server Error");
  // The page is UTF-8; saying so spares the engine a guess. A new version of the
  // application brings new assets under the same URLs: never take them from a cache.
  std::string type = asset.value().mime_type;
  if (is_text(type)) type += "; charset=utf-8";
  AssetResponse response{200, "OK", "Content-Type: " + type + "\r\nCache-Control: no-cache", {}};
  if (method == "GET") response.body = std::move(asset.value().body);
  return response;
}

}  // namespace pellora_sync::shell
