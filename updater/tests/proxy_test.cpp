// Update checks through a proxy: the one the system is set to (on Windows the
// user's settings, read through WinHTTP; elsewhere the proxy variables), on a
// tunnelling proxy of the test's own on loopback.

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "pellora_update/network_settings.hpp"
#include "updater_fixture.hpp"

namespace pellora_update {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A proxy that tunnels (CONNECT) any name to the same port on 127.0.0.1, and
// notes what it was asked.
class TunnellingProxy {
 public:
  // Port 0 lets the system choose a free port, which port() then reports. The acceptor is already
  // listening when the constructor returns, so a client may connect before the thread has reached
  // accept.
  TunnellingProxy() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~TunnellingProxy() {
    boost::system::error_code ignored;
    tcp::socket wake(io_);
    // The flag has to be set before the connection that wakes accept. The other way round, serve()
    // could take `wake` for a client and wait for a request that never comes, while join() below
    // waits for serve().
    stopping_ = true;
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> requests() {
    std::lock_guard guard(lock_);
    // Returns a copy made under the lock, because the serving thread may still be adding to the
    // list.
    return requests_;
  }

 private:
  // Clients are served one after another: the next accept comes after relay() has finished with
  // both directions of the current tunnel.
  void serve() {
    for (;;) {
      tcp::socket client(io_);
      boost::system::error_code error;
      acceptor_.accept(client, error);
      if (error || stopping_) return;
      asio::streambuf head;
      // read_until may read past the blank line. What follows it stays in `head` and is passed on
      // by relay().
      asio::read_until(client, head, "\r\n\r\n", error);
      if (error) continue;
      std::string request(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
      const std::string line = request.substr(0, request.find("\r\n"));
      {
        std::lock_guard guard(lock_);
        // The line is noted before it is judged, so a request that is not a CONNECT shows up in
        // requests() as well.
        requests_.push_back(line);
      }
      // "CONNECT name:port HTTP/1.1"
      const std::size_t colon = line.rfind(':', line.rfind(' '));
      if (line.rfind("CONNECT ", 0) != 0 || colon == std::string::npos) continue;
      // For "CONNECT name:41000 HTTP/1.1" the search went back from the last space to the colon
      // before 41000, and stoi stops at the space after the number.
      const auto target_port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
      tcp::socket server(io_);
      // The name in the request is ignored and just its port is used. This is what lets a test use
      // a host name that does not resolve.
      server.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), target_port), error);
      if (error) continue;
      // After this blank line the proxy takes no further part in the talk: the client starts its
      // TLS handshake with the server through the tunnel.
      asio::write(client, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), error);
      relay(client, server, head);
    }
  }

  // Copies both ways until either side closes.
  static void relay(tcp::socket& client, tcp::socket& server, asio::streambuf& early) {
    boost::system::error_code error;
    // Bytes after the request's head already belong to the tunnel. Without this step they would be
    // lost, as copy() reads from the socket and not from this buffer.
    if (early.size() > head_size(early)) {
      early.consume(head_size(early));
      asio::write(server, early.data(), error);
    }
    // One thread per direction, since both reads block and either side may speak first. The join
    // keeps the sockets, which are locals of serve(), alive until both copies are done.
    std::thread upstream([&] { copy(client, server); });
    copy(server, client);
    upstream.join();
  }
  static std::size_t head_size(const asio::streambuf& buffer) {
    std::string text(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    // Relies on the blank line being there, which read_until in serve() has ensured.
    return text.find("\r\n\r\n") + 4;
  }
  static void copy(tcp::socket& from, tcp::socket& to) {
    char block[16384];
    boost::system::error_code error;
    for (;;) {
      const std::size_t got = from.read_some(asio::buffer(block), error);
      // An orderly close by the peer is reported as an error too (end of file), so this is the
      // normal way out of the loop.
      if (error) break;
      asio::write(to, asio::buffer(block, got), error);
      if (error) break;
    }
    // Both sockets are shut down in both directions so that the copy running the other way, which
    // may be blocked in read_some, ends as well. Otherwise relay() would wait for it in join().
    to.shutdown(tcp::socket::shutdown_both, error);
    from.shutdown(tcp::socket::shutdown_both, error);
  }

  asio::io_context io_;
  // Declared after io_, which it is built on. The thread is started in the constructor's body,
  // when every member it uses exists.
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

#ifdef _WIN32

constexpr const wchar_t* kConnections = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kSettings = L"DefaultConnectionSettings";

// The value's layout: a version, a counter, the flags (2: a fixed proxy, 4: a
// script, 8: detection), then the proxy, the bypass list and the script's
// address, each as a length and its bytes.
std::vector<std::uint8_t> connection_settings(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                                              const std::string& script) {
  std::vector<std::uint8_t> value;
  auto put_number = [&value](std::uint32_t number) {
    // Writes the number as four bytes with the lowest first: 2 becomes 02 00 00 00.
    for (int i = 0; i < 4; ++i) value.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  };
  auto put_text = [&](const std::string& text) {
    put_number(static_cast<std::uint32_t>(text.size()));
    value.insert(value.end(), text.begin(), text.end());
  };
  put_number(0x46);
  put_number(0);
  put_number(flags);
  put_text(proxy);
  put_text(bypass);
  put_text(script);
  for (int i = 0; i < 8; ++i) put_number(0);
  return value;
}

// Sets the user's proxy settings for one test and puts back what was there.
class UserProxySettings {
 public:
  UserProxySettings() {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = 0;
    // The first call passes no buffer and asks for the size alone; the second one fetches the
    // bytes. If the value does not exist, saved_ stays empty, and the destructor then deletes the
    // test's value instead of restoring one.
    if (::RegQueryValueExW(key_, kSettings, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      std::vector<std::uint8_t> saved(size);
      ::RegQueryValueExW(key_, kSettings, nullptr, nullptr, saved.data(), &size);
      saved_ = std::move(saved);
    }
  }
  ~UserProxySettings() {
    if (saved_) {
      ::RegSetValueExW(key_, kSettings, 0, REG_BINARY, saved_->data(), static_cast<DWORD>(saved_->size()));
    } else {
      ::RegDeleteValueW(key_, kSettings);
    }
    ::RegCloseKey(key_);
  }
  void set(const std::vector<std::uint8_t>& value) {
    // ASSERT returns from this function alone, so a failure is recorded but the calling test goes
    // on.
    ASSERT_EQ(::RegSetValueExW(key_, kSettings, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
  }

 private:
  HKEY key_ = nullptr;
  std::optional<std::vector<std::uint8_t>> saved_;
};

void expect_a_fixed_proxy_and_its_bypass_list_read() {
  // The object has to live until the settings have been read, because its destructor puts the old
  // ones back.
  UserProxySettings settings;
  settings.set(connection_settings(2, "127.0.0.1:3128", "<local>;*.corp", ""));
  const SystemProxy system = read_system_proxy("https://updates.example.com/sync/update.json");
  EXPECT_FALSE(system.config.auto_detect);
  EXPECT_EQ(system.config.proxy, "127.0.0.1:3128");
  EXPECT_EQ(system.config.bypass, "<local>;*.corp");
  EXPECT_FALSE(system.answer);  // no script to run
  EXPECT_EQ(curl_proxy_options("https://updates.example.com/sync/update.json", system.config, system.answer),
            (CurlProxyOptions{"http://127.0.0.1:3128", true}));
}

void expect_no_proxy_to_leave_libcurls_defaults() {
  UserProxySettings settings;
  settings.set(connection_settings(1, "", "", ""));
  const SystemProxy system = read_system_proxy("https://updates.example.com/sync/update.json");
  EXPECT_EQ(system.config.proxy, "");
  EXPECT_FALSE(system.answer);
  // An empty configuration has to equal the default options, not the empty proxy string that would
  // turn proxies off.
  EXPECT_EQ(curl_proxy_options("https://updates.example.com/", system.config, system.answer), CurlProxyOptions{});
}

// The system's proxy for this test: Windows' user settings.
class SystemProxyAt {
 public:
  explicit SystemProxyAt(const std::string& proxy) { settings_.set(connection_settings(2, proxy, "<local>", "")); }

 private:
  UserProxySettings settings_;
};
#else
// The proxy variables libcurl reads, which is where these systems keep it.
class SystemProxyAt {
 public:
  explicit SystemProxyAt(const std::string& proxy) {
    // All six names are cleared because a leftover no_proxy could exempt the host, and another
    // variable could name a different proxy. The old value is copied into a string before the
    // variable is removed, since getenv's pointer need not stay valid after that.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    ::setenv("https_proxy", ("http://" + proxy).c_str(), 1);
  }
  ~SystemProxyAt() {
    ::unsetenv("https_proxy");
    // Variables that were not set before have no entry here and stay unset.
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};
#endif

class UpdateCheckThroughAProxy : public testing::UpdaterOverHttps {
 protected:
  void expect_the_check_carried_by_the_proxy() {
    testing::HttpsTestServer server(certificates, [](const testing::ReceivedRequest&) {
      return testing::CannedResponse{204, ""};
    });
    TunnellingProxy proxy;
    // Created after the proxy and so destroyed before it: the old settings are back before the
    // proxy stops listening.
    SystemProxyAt system("127.0.0.1:" + std::to_string(proxy.port()));
    // A name only the proxy can reach: nothing here resolves it.
    const std::string endpoint =
        "https://updates.pellora.test:" + std::to_string(server.port()) + "/sync/update.json";
    auto checked = check_for_update(config_for({endpoint}));
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_FALSE(checked.value());  // 204: no update
    // Exactly one CONNECT with the full host name shows that the name was left to the proxy to
    // resolve and that the check used a single tunnel.
    EXPECT_EQ(proxy.requests(),
              std::vector<std::string>{"CONNECT updates.pellora.test:" + std::to_string(server.port()) + " HTTP/1.1"});
    ASSERT_EQ(server.requests().size(), 1u);
    // The server sees the plain path, which shows that the HTTPS request itself went through the
    // tunnel to the end.
    EXPECT_EQ(server.requests()[0].target, "/sync/update.json");
  }

  void expect_loopback_not_sent_to_the_proxy() {
    testing::HttpsTestServer server(certificates, [](const testing::ReceivedRequest&) {
      return testing::CannedResponse{204, ""};
    });
    TunnellingProxy proxy;
    SystemProxyAt system("127.0.0.1:" + std::to_string(proxy.port()));
    auto checked = check_for_update(config_for({server.url("/sync/update.json")}));
    ASSERT_TRUE(checked) << checked.error().message;
    // The proxy was set and running, so an empty list together with one request at the server
    // means that the check went there directly.
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(server.requests().size(), 1u);
  }
};

#ifdef _WIN32
// The user's settings are one for every process: one test, its steps in turn,
// so that no other test process changes them halfway.
TEST_F(UpdateCheckThroughAProxy, TheUsersSettingsAreReadAndCarryTheCheck) {
  {
    // The trace lasts until the end of its block and tells in which step a helper failed. An
    // ASSERT in a helper leaves just that helper, so the later steps still run.
    SCOPED_TRACE("a fixed proxy and its bypass list");
    expect_a_fixed_proxy_and_its_bypass_list_read();
  }
  {
    SCOPED_TRACE("no proxy");
    expect_no_proxy_to_leave_libcurls_defaults();
  }
  {
    SCOPED_TRACE("through the proxy");
    expect_the_check_carried_by_the_proxy();
  }
  {
    SCOPED_TRACE("loopback");
    expect_loopback_not_sent_to_the_proxy();
  }
}
#else
// Environment variables belong to this process alone, so no other test process can disturb this
// one.
TEST_F(UpdateCheckThroughAProxy, TheProxyVariableCarriesTheCheck) { expect_the_check_carried_by_the_proxy(); }
#endif

}  // namespace
}  // namespace pellora_update
