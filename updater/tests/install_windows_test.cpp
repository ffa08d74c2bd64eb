// Starting a Windows installer that cannot run: the call fails, nothing is
// recorded and the process goes on.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "pellora_update/install.hpp"
#include "pellora_update/install_kind.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

TEST(WindowsInstall, AnInstallerThatCannotStartFailsAndTheProcessGoesOn) {
  testing::TempDir dir;
  bool ended = false;
  InstallContext context{{}, {"--flag"}, {}, dir / "install-kind", [&ended] { ended = true; }};
  // "MZ" makes it an executable installer, but not one Windows can load.
  auto installed = install_update("MZ but not a program", context);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Failed to install package");
  EXPECT_NE(installed.error().cause.find("the installer could not be started"), std::string::npos)
      << installed.error().cause;
  EXPECT_FALSE(ended);
  EXPECT_EQ(read_install_kind(dir / "install-kind"), std::nullopt);
}

}  // namespace
}  // namespace pellora_update
#endif
