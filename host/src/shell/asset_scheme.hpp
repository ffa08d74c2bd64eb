#pragma once
// Serves the page's assets from memory on the app's own scheme.

#include <span>

#include <wx/webview.h>

#include "shell/embedded_assets.hpp"

namespace pellora_sync::shell {

class AssetSchemeHandler : public wxWebViewHandler {
 public:
  AssetSchemeHandler(const wxString& scheme, std::span<const EmbeddedAsset> assets);
  wxFSFile* GetFile(const wxString& uri) override;

 private:
  std::span<const EmbeddedAsset> assets_;
};

}  // namespace pellora_sync::shell
