/*
 * Builds the text for a missing WebView2 piece, naming the program's folder only when the loader
 * is what is missing, and derives the web view's profile folder from the local application data
 * folder without creating it or touching the disk.
 */
#include "shell/webview2_start.hpp"

namespace pellora_sync::shell {

std::string webview2_missing_message(WebView2Missing what, std::string_view program_folder) {
  if (what == WebView2Missing::loader) {
    return "Pellora Sync cannot open its window: WebView2Loader.dll is missing from its folder (" +
           std::string(program_folder) + "). Reinstall Pellora Sync to put it back.";
  }
  return "Pellora Sync needs the Microsoft Edge WebView2 Runtime to show its window, and it is not installed "
         "on this computer. Get the Evergreen runtime from https://developer.microsoft.com/microsoft-edge/webview2/ "
         "and start Pellora Sync again.";
}

std::filesystem::path webview2_user_data_folder(const std::filesystem::path& local_app_data) {
  return local_app_data / "PelloraSync" / "WebView2";
}

}  // namespace pellora_sync::shell
