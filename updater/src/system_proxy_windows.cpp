// Elsewhere libcurl reads the environment (system_proxy_posix.cpp).
#include <windows.h>
#include <winhttp.h>

#include "pellora_common/path_text.hpp"
#include "pellora_common/utf8.hpp"
#include "pellora_update/network_settings.hpp"

namespace pellora_update {
namespace {

// Detection (WPAD) and scripts can take long on a network that has neither.
constexpr int kAutoProxyTimeoutMs = 5000;

// Converts and frees a string WinHTTP allocated.
std::string take_text(LPWSTR text) {
  if (text == nullptr) return {};
  // The text is copied before the free below; the caller's pointer is dead after this function.
  std::string converted = pellora_common::utf8_from_utf16(reinterpret_cast<const char16_t*>(text));
  ::GlobalFree(text);
  return converted;
}

std::wstring wide(std::string_view text) { return pellora_common::path_from_text(text).wstring(); }

// Closes the session on each way out of ask_auto_proxy. Copying it would close the same handle
// twice.
struct InternetHandle {
  HINTERNET handle;
  ~InternetHandle() {
    if (handle != nullptr) ::WinHttpCloseHandle(handle);
  }
};

ProxyConfig read_user_config() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  // On failure the configuration stays empty, which later reads as no automatic proxy and no fixed
  // one.
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&settings)) return {};
  ProxyConfig config;
  config.auto_detect = settings.fAutoDetect != FALSE;
  config.auto_config_url = take_text(settings.lpszAutoConfigUrl);
  config.proxy = take_text(settings.lpszProxy);
  config.bypass = take_text(settings.lpszProxyBypass);
  return config;
}

// No value means that nothing automatic is set up or that the lookup failed; curl_proxy_options
// then falls back to the fixed configuration.
std::optional<AutoProxyAnswer> ask_auto_proxy(const ProxyConfig& config, std::string_view url) {
  if (!config.auto_detect && config.auto_config_url.empty()) return std::nullopt;
  InternetHandle session{
      ::WinHttpOpen(L"pellora-sync", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.handle == nullptr) return std::nullopt;
  ::WinHttpSetTimeouts(session.handle, kAutoProxyTimeoutMs, kAutoProxyTimeoutMs, kAutoProxyTimeoutMs,
                       kAutoProxyTimeoutMs);
  // `options` keeps a bare pointer into this string, so it must live until WinHttpGetProxyForUrl
  // has returned.
  const std::wstring script = wide(config.auto_config_url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // Detection and a script address can both be set, and then both flags go into the one request.
  if (config.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  // A script on a server that asks who is there gets the signed-in user.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!::WinHttpGetProxyForUrl(session.handle, wide(url).c_str(), &options, &info)) return std::nullopt;
  AutoProxyAnswer answer;
  answer.proxy = take_text(info.lpszProxy);
  answer.bypass = take_text(info.lpszProxyBypass);
  // An answer that names no proxy counts as direct, so the proxy list is not searched for an
  // entry.
  answer.direct = info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY || answer.proxy.empty();
  return answer;
}

}  // namespace

SystemProxy read_system_proxy(std::string_view url) {
  // A loopback target needs no proxy, so the settings are not read and no network detection is
  // started that could delay the request.
  if (auto target = url_host(url); target && bypasses_proxy(target->host, target->port, "")) return {};
  ProxyConfig config = read_user_config();
  std::optional<AutoProxyAnswer> answer = ask_auto_proxy(config, url);
  return {std::move(config), std::move(answer)};
}

}  // namespace pellora_update
