#pragma once
// What starting WebView2 needs and says: where its user data lives, and what the
// user is told when the runtime or the loader beside the program is missing.

#include <filesystem>
#include <string>
#include <string_view>

namespace pellora_sync::shell {

enum class WebView2Missing { loader, runtime };

// The message box's text, also written to the log.
std::string webview2_missing_message(WebView2Missing what, std::string_view program_folder);

// The web view's profile (the page's local storage, its caches) in the user's
// local application data, beside the log files.
std::filesystem::path webview2_user_data_folder(const std::filesystem::path& local_app_data);

}  // namespace pellora_sync::shell
