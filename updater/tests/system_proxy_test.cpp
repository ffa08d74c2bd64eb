// The proxy the system is set to, read through WinHTTP as the user's settings
// store it (Internet Options writes the same value).

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pellora_update/network_settings.hpp"

namespace pellora_update {
namespace {

constexpr const wchar_t* kConnections = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kSettings = L"DefaultConnectionSettings";

// The value's layout: a version, a counter, the flags (2: a fixed proxy, 4: a
// script, 8: detection), then the proxy, the bypass list and the script's
// address, each as a length and its bytes.
std::vector<std::uint8_t> connection_settings(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                                              const std::string& script) {
  std::vector<std::uint8_t> value;
  auto put_number = [&value](std::uint32_t number) {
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
    ASSERT_EQ(::RegSetValueExW(key_, kSettings, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
  }

 private:
  HKEY key_ = nullptr;
  std::optional<std::vector<std::uint8_t>> saved_;
};

TEST(SystemProxy, AFixedProxyAndItsBypassListAreRead) {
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

TEST(SystemProxy, NoProxyIsLibcurlsDefaults) {
  UserProxySettings settings;
  settings.set(connection_settings(1, "", "", ""));
  const SystemProxy system = read_system_proxy("https://updates.example.com/sync/update.json");
  EXPECT_EQ(system.config.proxy, "");
  EXPECT_FALSE(system.answer);
  EXPECT_EQ(curl_proxy_options("https://updates.example.com/", system.config, system.answer), CurlProxyOptions{});
}

}  // namespace
}  // namespace pellora_update
#endif
