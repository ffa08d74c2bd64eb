#pragma once
// WebView2Loader.dll beside the program (loaded at run time, from the program's
// folder only) and the runtime it finds on the system.

#include <optional>
#include <string>

#include "shell/webview2_com.hpp"
#include "shell/webview2_start.hpp"

namespace pellora_sync::shell {

using CreateWebView2Environment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                           ICoreWebView2EnvironmentOptions* options,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// What is missing for a web view, if anything.
std::optional<WebView2Missing> find_missing_webview2();

// The loader's environment factory; null without the loader.
CreateWebView2Environment webview2_environment_factory();

// The folder of the running program, as text.
std::string program_folder();

}  // namespace pellora_sync::shell
