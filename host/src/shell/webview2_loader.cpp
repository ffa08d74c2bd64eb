/*
 * Loads WebView2Loader.dll from the program's own folder and looks up its functions by name at run
 * time. A missing DLL or function therefore shows as a null pointer, which find_missing_webview2
 * turns into an answer about what is absent.
 */
#include "shell/webview2_loader.hpp"

#include <filesystem>
#include <vector>

#include "pellora_common/path_text.hpp"

namespace pellora_sync::shell {

namespace {

std::filesystem::path program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a shorter length is complete;
    // otherwise the buffer doubles, from 260 to 520 and so on.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

// Only the copy beside the program: a DLL of that name elsewhere on the search
// path is never taken.
HMODULE loader() {
  // Tried once per process; a failed load is remembered too.
  static const HMODULE module = [] {
    const std::filesystem::path dll = program_path().parent_path() / L"WebView2Loader.dll";
    return LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return module;
}

template <typename Function>
Function loader_function(const char* name) {
  HMODULE module = loader();
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

std::optional<WebView2Missing> find_missing_webview2() {
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
  auto get_version = loader_function<GetVersion>("GetAvailableCoreWebView2BrowserVersionString");
  if (!get_version || !webview2_environment_factory()) return WebView2Missing::loader;
  com::TaskString version;
  // A null folder asks for the installed runtime; failure or an empty version means there is none.
  if (FAILED(get_version(nullptr, version.put())) || version.text().empty()) return WebView2Missing::runtime;
  return std::nullopt;
}

CreateWebView2Environment webview2_environment_factory() {
  return loader_function<CreateWebView2Environment>("CreateCoreWebView2EnvironmentWithOptions");
}

std::string program_folder() { return pellora_common::path_text(program_path().parent_path()); }

}  // namespace pellora_sync::shell
