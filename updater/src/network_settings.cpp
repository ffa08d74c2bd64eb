/*
 * Turns proxy and certificate settings into options for libcurl. A URL is first split into scheme,
 * host and port; the host and port are then held against the bypass list, and the scheme picks an
 * entry from the proxy list. An automatic proxy answer, when there is one, replaces the user's
 * fixed configuration together with its bypass list. The certificate choice is separate, and the
 * authorities set for tests sit in one global guarded by a mutex.
 */
#include "pellora_update/network_settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <vector>

namespace pellora_update {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Windows' lists are separated by ";", and people also use spaces and commas.
std::vector<std::string_view> list_items(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start < list.size()) {
    // Empty items vanish: "a;;b" gives "a" and "b", because an item is kept when its end lies
    // beyond its start.
    std::size_t end = list.find_first_of(separators, start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number from 1 to 65535, so "80x", "0", "65536" and an empty text are
  // all refused.
  if (error != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535) return std::nullopt;
  return port;
}

// "host", "host:port", "[v6]", "[v6]:port" → host and the port text after it ("" when none).
std::pair<std::string_view, std::string_view> split_host_port(std::string_view authority) {
  // Brackets are dropped from the host: "[::1]:8080" gives "::1" and "8080". Without a closing
  // bracket the text is returned whole, with no port.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {authority, {}};
    std::string_view rest = authority.substr(close + 1);
    return {authority.substr(1, close - 1), rest.starts_with(':') ? rest.substr(1) : std::string_view()};
  }
  const std::size_t colon = authority.rfind(':');
  // More than one colon without brackets: an IPv6 literal with no port.
  if (colon == std::string_view::npos || authority.find(':') != colon) return {authority, {}};
  return {authority.substr(0, colon), authority.substr(colon + 1)};
}

int default_port(std::string_view scheme) { return scheme == "http" ? 80 : scheme == "https" ? 443 : 0; }

bool glob_matches(std::string_view pattern, std::string_view text) {
  // `star` remembers the last "*" and `resume` the text position it has swallowed up to. On a
  // mismatch the star takes one more character and matching restarts behind it. For "*.corp" and
  // "a.b.corp", the first "." matches, "b" fails against "c", and the retries then line up with
  // the last ".corp".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                         std::tolower(static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_loopback(std::string_view host) {
  const std::string name = lower(host);
  return name == "localhost" || name.ends_with(".localhost") || name == "::1" || name.starts_with("127.");
}

// One proxy of a Windows list as libcurl wants it: with its scheme and port.
std::string curl_proxy(std::string_view entry, std::string_view default_scheme) {
  std::string scheme(default_scheme);
  if (const std::size_t separator = entry.find("://"); separator != std::string_view::npos) {
    scheme = lower(entry.substr(0, separator));
    entry.remove_prefix(separator + 3);
  }
  while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
  auto [host, port] = split_host_port(entry);
  std::string authority = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
  authority += ":" + (port.empty() ? std::string(scheme.starts_with("socks") ? "1080" : "80") : std::string(port));
  return scheme + "://" + authority;
}

// The proxy the list names for `scheme`: its own entry ("https=h:p"), else one
// for every scheme ("h:p"), else a SOCKS one ("socks=h:p", SOCKS 4 in Windows' terms).
std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme) {
  std::optional<std::string_view> own, any, socks;
  for (std::string_view item : list_items(list, "; \t\r\n")) {
    if (lower(item) == "direct") continue;
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      if (!any) any = item;
      continue;
    }
    const std::string key = lower(item.substr(0, equals));
    const std::string_view value = item.substr(equals + 1);
    if (value.empty()) continue;
    if (key == scheme && !own) own = value;
    if (key == "socks" && !socks) socks = value;
  }
  if (own) return curl_proxy(*own, "http");
  if (any) return curl_proxy(*any, "http");
  if (socks) return curl_proxy(*socks, "socks4");
  return std::nullopt;
}

CurlProxyOptions through(std::optional<std::string> proxy) {
  // An empty proxy string makes libcurl connect directly even when the environment names a proxy,
  // which leaving the option unset would not do.
  if (!proxy) return {std::string(), false};
  return {std::move(proxy), true};
}

}  // namespace

std::optional<UrlHost> url_host(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  UrlHost parsed{lower(url.substr(0, separator)), {}, 0};
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  auto [host, port] = split_host_port(authority);
  if (host.empty()) return std::nullopt;
  parsed.host = std::string(host);
  if (port.empty()) {
    // A scheme other than http or https gets port 0 here, while port text that is present but
    // invalid rejects the URL.
    parsed.port = default_port(parsed.scheme);
  } else if (auto number = parse_port(port)) {
    parsed.port = *number;
  } else {
    return std::nullopt;
  }
  return parsed;
}

bool bypasses_proxy(std::string_view host, int port, std::string_view bypass) {
  // Loopback hosts bypass the proxy whatever the list says.
  if (is_loopback(host)) return true;
  for (std::string_view item : list_items(bypass, "; ,\t\r\n")) {
    if (lower(item) == "<local>") {
      // Windows' "bypass for local addresses": names without a dot.
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
      continue;
    }
    if (const std::size_t separator = item.find("://"); separator != std::string_view::npos) {
      item.remove_prefix(separator + 3);
    }
    auto [pattern, pattern_port] = split_host_port(item);
    // Port text that does not parse yields no value, which differs from every port, so such an
    // entry is passed over.
    if (!pattern_port.empty() && pattern_port != "*" && parse_port(pattern_port) != port) continue;
    if (glob_matches(pattern, host)) return true;
  }
  return false;
}

CurlProxyOptions curl_proxy_options(std::string_view url, const ProxyConfig& config,
                                    const std::optional<AutoProxyAnswer>& answer) {
  const auto target = url_host(url);
  if (!target) return {};
  // Once an automatic answer exists, its own bypass list counts and the fixed configuration is not
  // consulted.
  if (answer) {
    if (answer->direct || bypasses_proxy(target->host, target->port, answer->bypass)) return through(std::nullopt);
    return through(proxy_for_scheme(answer->proxy, target->scheme));
  }
  if (config.proxy.empty()) return {};
  if (bypasses_proxy(target->host, target->port, config.bypass)) return through(std::nullopt);
  // A list with no entry for this scheme sends it direct, as Windows does.
  return through(proxy_for_scheme(config.proxy, target->scheme));
}

CurlTlsOptions curl_tls_options(TlsPlatform platform, const char* ssl_cert_file,
                                const std::optional<std::filesystem::path>& test_authorities) {
  const bool schannel = platform == TlsPlatform::schannel;
  // Test authorities come first on both platforms. After them Schannel gets no bundle path, so
  // `ssl_cert_file` matters for the other platform alone, where null and empty both mean unset.
  if (test_authorities) return {test_authorities->string(), schannel};
  if (schannel) return {std::nullopt, true};
  // libcurl is built with a fixed bundle path, so OpenSSL's own override of the
  // default bundle is passed on explicitly, as the curl tool does.
  if (ssl_cert_file != nullptr && *ssl_cert_file != '\0') return {std::string(ssl_cert_file), false};
  return {};
}

namespace {

std::mutex test_authorities_lock;
std::optional<std::filesystem::path> test_authorities;

}  // namespace

void trust_only_for_tests(std::optional<std::filesystem::path> ca_file) {
  std::lock_guard guard(test_authorities_lock);
  test_authorities = std::move(ca_file);
}

std::optional<std::filesystem::path> authorities_for_tests() {
  std::lock_guard guard(test_authorities_lock);
  // Returned as a copy made under the lock, so a later change cannot reach the caller's value.
  return test_authorities;
}

}  // namespace pellora_update
