/*
 * Maps the TLS and proxy choices for one address onto a curl handle, which has to happen before
 * the transfer starts. A choice that is absent sets no option and leaves curl's own behaviour in
 * place.
 */
#include "pellora_update/curl_network.hpp"

#include <cstdlib>

#include "pellora_update/network_settings.hpp"

namespace pellora_update {

namespace {

#ifdef _WIN32
constexpr TlsPlatform kTlsPlatform = TlsPlatform::schannel;
#else
constexpr TlsPlatform kTlsPlatform = TlsPlatform::openssl;
#endif

}  // namespace

void apply_network_settings(CURL* curl, const std::string& url) {
  const CurlTlsOptions tls = curl_tls_options(kTlsPlatform, std::getenv("SSL_CERT_FILE"), authorities_for_tests());
  // The same checks for a proxy spoken to over TLS.
  if (tls.ca_file) {
    // libcurl copies string options, so these pointers need to be valid only during the calls.
    curl_easy_setopt(curl, CURLOPT_CAINFO, tls.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, tls.ca_file->c_str());
  }
  if (tls.revoke_best_effort) {
    // Best effort still rejects a certificate known to be revoked, but tolerates a revocation list
    // that is missing or cannot be reached.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }

  const SystemProxy system = read_system_proxy(url);
  const CurlProxyOptions proxy = curl_proxy_options(url, system.config, system.answer);
  if (proxy.proxy) curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy->c_str());
  if (proxy.user_credentials) {
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
    // An empty name and password: the credentials of the signed-in user (SSPI).
    curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
  }
}

}  // namespace pellora_update
