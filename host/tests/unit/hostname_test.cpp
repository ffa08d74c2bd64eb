// The computer's name on Windows: the DNS host name, whose NetBIOS form
// (COMPUTERNAME) is the same name upper-cased and cut to 15 characters.
#ifdef _WIN32
#include <cctype>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/commands.hpp"

namespace pellora_sync {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Hostname, IsThePhysicalDnsHostName) {
  std::string name = get_hostname();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.find('.'), std::string::npos);  // without the domain
  const char* netbios = std::getenv("COMPUTERNAME");
  ASSERT_NE(netbios, nullptr);
  EXPECT_EQ(lower(name.substr(0, 15)), lower(netbios));
}

}  // namespace
}  // namespace pellora_sync
#endif
