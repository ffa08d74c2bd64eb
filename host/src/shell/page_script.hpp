#pragma once
// The script WebView2 runs at the creation of every document, before the page's
// own: it gives a page of the app's origin the same bridge as on Linux
// (`window.pelloraHost.postMessage(text)` out, `window.__PELLORA__.receive(text)`
// in), and tells the host the page's theme for the title bar.

#include <string>
#include <string_view>

namespace pellora_sync::shell {

std::string document_created_script(std::string_view origin);

}  // namespace pellora_sync::shell
