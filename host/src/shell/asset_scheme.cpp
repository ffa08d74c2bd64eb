/*
 * Answers requests on the custom scheme by loading the matching embedded asset into a memory
 * stream.
 */
#include "shell/asset_scheme.hpp"

#include <wx/filesys.h>
#include <wx/mstream.h>

#include "shell/page_assets.hpp"

namespace pellora_sync::shell {

AssetSchemeHandler::AssetSchemeHandler(const wxString& scheme, std::span<const EmbeddedAsset> assets)
    : wxWebViewHandler(scheme), assets_(assets) {}

wxFSFile* AssetSchemeHandler::GetFile(const wxString& uri) {
  auto asset = load_page_asset(assets_, asset_path_of(uri.utf8_string()));
  if (!asset) return nullptr;
  wxMemoryOutputStream body;
  body.Write(asset.value().body.data(), asset.value().body.size());
  // The input stream copies the bytes out of `body`, which dies here; the returned file owns the
  // stream.
  return new wxFSFile(new wxMemoryInputStream(body), uri, wxString::FromUTF8(asset.value().mime_type), wxString(),
                      wxDateTime::Now());
}

}  // namespace pellora_sync::shell
