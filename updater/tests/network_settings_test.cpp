// The system's proxy settings turned into libcurl's, and how certificates are
// checked on each TLS library.

#include <gtest/gtest.h>

#include "pellora_update/network_settings.hpp"

namespace pellora_update {
namespace {

constexpr const char* kUpdate = "https://updates.example.com/sync/update.json";

// An empty proxy string is not the same as none: it tells libcurl to use no proxy even if the
// environment names one. libcurl_defaults() leaves the option unset, so the environment's
// variables still count.
CurlProxyOptions direct() { return {std::string(), false}; }
CurlProxyOptions via(std::string proxy) { return {std::move(proxy), true}; }
CurlProxyOptions libcurl_defaults() { return {}; }

TEST(CurlProxyOptions, FollowTheSystemsSettings) {
  struct Case {
    const char* name;
    std::string url;
    // The initialisers below give, in order, whether to detect a script, the script's address, the
    // fixed proxy and the bypass list.
    ProxyConfig config;
    // Empty means that no script gave an answer, and the fixed proxy then applies. That differs
    // from an answer whose first member is true, which says DIRECT and overrides the fixed proxy.
    std::optional<AutoProxyAnswer> answer;
    CurlProxyOptions expected;
  };
  const Case cases[] = {
      {"nothing set: the environment's, as before", kUpdate, {}, std::nullopt, libcurl_defaults()},
      {"one proxy for every scheme", kUpdate, {false, "", "proxy.corp:8080", ""}, std::nullopt,
       via("http://proxy.corp:8080")},
      {"no port: Windows' 80, not libcurl's 1080", kUpdate, {false, "", "proxy.corp", ""}, std::nullopt,
       via("http://proxy.corp:80")},
      {"the https entry of a per-scheme list", kUpdate,
       {false, "", "http=web.corp:80;https=secure.corp:3128;ftp=f:21", ""}, std::nullopt,
       via("http://secure.corp:3128")},
      {"scheme names are not case sensitive", kUpdate, {false, "", "HTTPS=secure.corp:3128", ""}, std::nullopt,
       via("http://secure.corp:3128")},
      {"a list without an https entry goes direct", kUpdate, {false, "", "http=web.corp:80", ""}, std::nullopt,
       direct()},
      {"a SOCKS entry is SOCKS 4", kUpdate, {false, "", "socks=socks.corp:1080", ""}, std::nullopt,
       via("socks4://socks.corp:1080")},
      {"an entry with its own scheme keeps it", kUpdate, {false, "", "https://secure.corp:443", ""}, std::nullopt,
       via("https://secure.corp:443")},
      {"an IPv6 proxy keeps its brackets", kUpdate, {false, "", "[fd00::1]:3128", ""}, std::nullopt,
       via("http://[fd00::1]:3128")},
      {"a bypassed host goes direct", kUpdate, {false, "", "proxy.corp:8080", "*.example.com;<local>"},
       std::nullopt, direct()},
      {"a host the bypass list does not name uses the proxy", "https://cdn.other.net/x",
       {false, "", "proxy.corp:8080", "*.example.com;<local>"}, std::nullopt, via("http://proxy.corp:8080")},
      {"<local> bypasses names without a dot", "https://nas/update.json",
       {false, "", "proxy.corp:8080", "<local>"}, std::nullopt, direct()},
      {"loopback is never sent to a proxy", "https://127.0.0.1:41000/sync/update.json",
       {false, "", "proxy.corp:8080", ""}, std::nullopt, direct()},
      {"the script's proxy wins over the fixed one", kUpdate,
       {true, "http://wpad.corp/proxy.pac", "manual.corp:8080", ""}, AutoProxyAnswer{false, "pac.corp:8080", ""},
       via("http://pac.corp:8080")},
      {"of the script's list the first is taken", kUpdate, {true, "", "", ""},
       AutoProxyAnswer{false, "first.corp:8080; second.corp:8080", ""}, via("http://first.corp:8080")},
      {"the script says DIRECT", kUpdate, {false, "http://wpad.corp/proxy.pac", "manual.corp:8080", ""},
       AutoProxyAnswer{true, "", ""}, direct()},
      {"no script answer: the fixed proxy", kUpdate, {true, "", "manual.corp:8080", ""}, std::nullopt,
       via("http://manual.corp:8080")},
      {"no script answer and no fixed proxy: libcurl's defaults", kUpdate, {true, "", "", ""}, std::nullopt,
       libcurl_defaults()},
      {"a URL that cannot be read changes nothing", "not a url", {false, "", "proxy.corp:8080", ""}, std::nullopt,
       libcurl_defaults()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(curl_proxy_options(c.url, c.config, c.answer), c.expected) << c.name;
  }
}

TEST(BypassesProxy, MatchesWindowsBypassLists) {
  struct Case {
    const char* host;
    int port;
    const char* bypass;
    bool expected;
  };
  const Case cases[] = {
      {"updates.example.com", 443, "*.example.com", true},
      {"example.com", 443, "*.example.com", false},
      {"UPDATES.Example.COM", 443, "*.example.com", true},
      {"example.com", 443, "example.com", true},
      {"notexample.com", 443, "example.com", false},
      {"10.1.2.3", 443, "10.*", true},
      {"110.1.2.3", 443, "10.*", false},
      {"nas", 443, "<local>", true},
      {"nas.lan", 443, "<local>", false},
      {"fd00::1", 443, "<local>", false},
      {"intranet.corp", 443, "https://intranet.corp", true},
      {"intranet.corp", 8443, "intranet.corp:8443", true},
      {"intranet.corp", 443, "intranet.corp:8443", false},
      {"a.corp", 443, "x.corp, a.corp", true},
      {"a.corp", 443, "x.corp b.corp", false},
      {"a.corp", 443, "", false},
      {"localhost", 443, "", true},
      {"127.0.0.1", 443, "", true},
      {"::1", 443, "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bypasses_proxy(c.host, c.port, c.bypass), c.expected) << c.host << ":" << c.port << " vs " << c.bypass;
  }
}

TEST(UrlHost, ReadsSchemeHostAndPort) {
  auto plain = url_host("https://updates.example.com/sync/update.json");
  // The result is an optional, so the test has to stop here if it is empty before the lines below
  // look into it.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scheme, "https");
  EXPECT_EQ(plain->host, "updates.example.com");
  // The URL names no port, so the default of its scheme is filled in.
  EXPECT_EQ(plain->port, 443);
  // The scheme comes back in lower case, the user and password are dropped, and the brackets
  // around the IPv6 address are removed. The host is thus in the form that the bypass table above
  // uses, such as "::1".
  auto with_port = url_host("HTTP://user:pw@[fd00::2]:8080?x");
  ASSERT_TRUE(with_port);
  EXPECT_EQ(with_port->scheme, "http");
  EXPECT_EQ(with_port->host, "fd00::2");
  EXPECT_EQ(with_port->port, 8080);
  // A port above 65535 makes the URL unreadable instead of being cut down to 16 bits, and so does
  // an empty host.
  EXPECT_FALSE(url_host("https://host:99999/"));
  EXPECT_FALSE(url_host("https:///path"));
}

TEST(CurlTlsOptions, TheSystemsStoreUnlessATestSaysOtherwise) {
  const std::filesystem::path test_ca = "/tmp/test-ca.pem";
  struct Case {
    const char* name;
    TlsPlatform platform;
    const char* ssl_cert_file;
    std::optional<std::filesystem::path> test_authorities;
    CurlTlsOptions expected;
  };
  // A test's authority comes first on both platforms. Next, on OpenSSL alone, comes a non-empty
  // SSL_CERT_FILE; otherwise no file is set and the library's own store or bundle is used. The
  // second member of the expected value is true in every Schannel case and false in every OpenSSL
  // one, whatever file is chosen.
  const Case cases[] = {
      {"Windows: the store, revocation best effort", TlsPlatform::schannel, nullptr, std::nullopt,
       {std::nullopt, true}},
      {"Windows: SSL_CERT_FILE (another program's) does not replace the store", TlsPlatform::schannel,
       "C:\\Anaconda\\cacert.pem", std::nullopt, {std::nullopt, true}},
      {"Windows: a test's authority", TlsPlatform::schannel, nullptr, test_ca, {test_ca.string(), true}},
      {"OpenSSL: the system bundle", TlsPlatform::openssl, nullptr, std::nullopt, {}},
      {"OpenSSL: an empty variable is none", TlsPlatform::openssl, "", std::nullopt, {}},
      {"OpenSSL: SSL_CERT_FILE names the system's bundle", TlsPlatform::openssl, "/etc/ssl/other.pem", std::nullopt,
       {"/etc/ssl/other.pem", false}},
      {"OpenSSL: a test's authority wins", TlsPlatform::openssl, "/etc/ssl/other.pem", test_ca,
       {test_ca.string(), false}},
  };
  for (const Case& c : cases) {
    // Case and expectation are compared as whole structs, so a wrong file and a wrong flag both
    // show up here, with the case's name beside them.
    EXPECT_EQ(curl_tls_options(c.platform, c.ssl_cert_file, c.test_authorities), c.expected) << c.name;
  }
}

TEST(TrustOnlyForTests, IsSetAndCleared) {
  // The setting outlives the call and is read back through a separate function, so it is state
  // shared by the whole process.
  trust_only_for_tests("/tmp/a.pem");
  EXPECT_EQ(authorities_for_tests(), std::filesystem::path("/tmp/a.pem"));
  // Besides testing the reset, this keeps the path from reaching other tests that run later in the
  // same process.
  trust_only_for_tests(std::nullopt);
  EXPECT_EQ(authorities_for_tests(), std::nullopt);
}

TEST(SystemProxy, LoopbackAsksNothing) {
  // Whatever the system is set to, a loopback URL is not looked up.
  const SystemProxy system = read_system_proxy("https://127.0.0.1:1/x");
  // No proxy and no script answer come back even on a machine that has a proxy set, so this test
  // does not depend on the settings of the machine it runs on.
  EXPECT_EQ(system.config.proxy, "");
  EXPECT_FALSE(system.answer);
}

}  // namespace
}  // namespace pellora_update
