#pragma once
// How the application's own HTTPS requests (update checks, error reports) reach
// the internet: through the proxy the system is set to, with the signed-in
// user's credentials, and trusting the system's certificate authorities. The
// rules are plain functions of what the system says; reading the system is the
// platform's small part (system_proxy_*.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellora_update {

// The user's proxy settings as Windows keeps them (Internet Options):
// automatic detection (WPAD), a configuration script (PAC), or a fixed proxy
// with the hosts that bypass it.
struct ProxyConfig {
  bool auto_detect = false;
  std::string auto_config_url;
  std::string proxy;   // "host:port", or per scheme "http=h:p;https=h2:p2"
  std::string bypass;  // "<local>;*.example.com;10.*"
};

// What evaluating the script (or the detected one) answered for one URL.
struct AutoProxyAnswer {
  bool direct = false;
  std::string proxy;  // a list "h1:p1; h2:p2", the first usable one is taken
  std::string bypass;
};

// The libcurl settings that follow from the system's.
struct CurlProxyOptions {
  // CURLOPT_PROXY: "" goes direct (and ignores the proxy variables of the
  // environment); none leaves libcurl to its own defaults (the environment).
  std::optional<std::string> proxy;
  // With a proxy: CURLOPT_PROXYAUTH Negotiate | NTLM and CURLOPT_PROXYUSERPWD ":",
  // so a proxy that asks is answered with the signed-in user's credentials.
  bool user_credentials = false;

  friend bool operator==(const CurlProxyOptions&, const CurlProxyOptions&) = default;
};

// The options for a request to `url`. `answer` is the script's answer when one
// was evaluated with success; otherwise the fixed proxy applies, when set.
CurlProxyOptions curl_proxy_options(std::string_view url, const ProxyConfig& config,
                                    const std::optional<AutoProxyAnswer>& answer);

// What the system says for a request to `url`: its settings and, where they
// ask for automatic detection or a script, that script's answer (none when it
// could not be had). Loopback URLs skip the query: they always go direct.
// Nothing on systems whose proxy lives in the environment (libcurl reads it).
struct SystemProxy {
  ProxyConfig config;
  std::optional<AutoProxyAnswer> answer;
};
SystemProxy read_system_proxy(std::string_view url);

// Whether `host` (of a URL with `port`) goes past the proxy by the bypass list.
// Loopback addresses always do: a proxy elsewhere cannot reach them.
bool bypasses_proxy(std::string_view host, int port, std::string_view bypass);

// The scheme, host and port of an absolute URL ("https://h:8443/p" → https, h, 8443).
struct UrlHost {
  std::string scheme;
  std::string host;  // IPv6 literals without their brackets
  int port = 0;
};
std::optional<UrlHost> url_host(std::string_view url);

enum class TlsPlatform { openssl, schannel };

// How certificates are checked. Schannel trusts the Windows certificate store
// and checks revocation as far as the revocation servers answer (a network that
// blocks them must not stop updates); OpenSSL trusts the system's bundle, which
// SSL_CERT_FILE names where it is not the default one. A test can trust only
// its own authority (`test_authorities`), on either.
struct CurlTlsOptions {
  std::optional<std::string> ca_file;  // CURLOPT_CAINFO; none: the system's store
  bool revoke_best_effort = false;     // CURLSSLOPT_REVOKE_BEST_EFFORT

  friend bool operator==(const CurlTlsOptions&, const CurlTlsOptions&) = default;
};

CurlTlsOptions curl_tls_options(TlsPlatform platform, const char* ssl_cert_file,
                                const std::optional<std::filesystem::path>& test_authorities);

// The test-only switch: from now on trust only the authorities in `ca_file`
// (none: the system's again). Process-wide; the application never calls it.
void trust_only_for_tests(std::optional<std::filesystem::path> ca_file);
std::optional<std::filesystem::path> authorities_for_tests();

}  // namespace pellora_update
