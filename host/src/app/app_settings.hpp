#pragma once
// The application's build settings: identity, the one window, what its page may
// call, and the error-reporting address. Values given by the build system come
// in as definitions (see host/CMakeLists.txt).

#include <string_view>

namespace pellora_sync::settings {

inline constexpr std::string_view kProductName = "PelloraSync";
inline constexpr std::string_view kPackageName = "pellora-sync";
inline constexpr std::string_view kVersion = PELLORA_VERSION;
// Reverse-domain name by which the application is known to the system; also the
// folder of its per-user configuration.
inline constexpr std::string_view kIdentifier = PELLORA_APP_IDENTIFIER;
// Where unexpected failures are reported; empty turns reporting off.
inline constexpr std::string_view kErrorReportingDsn = PELLORA_ERROR_REPORTING_DSN;

// The page is served on this scheme; its origin is the only one the window shows.
// It keys the page's local storage (the user's folder and presets), so it never
// changes. WebView2 serves its own content only under http(s) origins; the
// reserved .example domain resolves nowhere should a request ever miss the host.
#ifdef _WIN32
inline constexpr std::string_view kAppScheme = "https";
inline constexpr std::string_view kAppOrigin = "https://app.pellora-sync.example";
#else
inline constexpr std::string_view kAppScheme = "pellora";
inline constexpr std::string_view kAppOrigin = "pellora://app";
#endif

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
};

inline constexpr WindowSettings kMainWindow{"main", "Pellora Sync", 800, 600, 1280, 800};

// The shell operations granted to the window `main`; the host's own commands need
// no grant.
inline constexpr std::string_view kMainWindowGrants[] = {
    // application, events, windows
    "app.version", "app.name", "app.identifier", "event.listen", "event.unlisten", "event.emit",
    "window.inner_size", "window.outer_size", "window.inner_position", "window.outer_position",
    "window.is_maximized", "window.is_fullscreen", "window.is_visible", "window.toggle_maximize",
    "webview.toggle_devtools", "resources.close",
    // dialogs
    "dialog.message", "dialog.ask", "dialog.open", "dialog.save",
    // process control
    "process.exit", "process.relaunch",
    // self-update
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
    // window-state persistence
    "window_state.filename", "window_state.restore", "window_state.save",
};

}  // namespace pellora_sync::settings
