// Starting a Windows installer that cannot run: the call fails with the start's
// failure, nothing is recorded and the process goes on (the test goes on running).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <functional>

#include "pellora_update/install.hpp"
#include "pellora_update/install_kind.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

struct EndingCase {
  const char* name;
  bool host_ends_the_application;  // end_for_installer set, as in the desktop host
};

class WindowsInstall : public ::testing::TestWithParam<EndingCase> {};

TEST_P(WindowsInstall, AnInstallerThatCannotStartFailsAndTheProcessGoesOn) {
  testing::TempDir dir;
  int steps_run = 0;
  InstallContext context{{}, {"--flag"}, {}, dir / "install-kind"};
  if (GetParam().host_ends_the_application) {
    context.end_for_installer = [&steps_run](StartInstaller start_installer) {
      ++steps_run;
      return start_installer();
    };
  }
  // "MZ" makes it an executable installer, but not one Windows can load.
  auto installed = install_update("MZ but not a program", context);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Failed to install package");
  EXPECT_NE(installed.error().cause.find("the installer could not be started"), std::string::npos)
      << installed.error().cause;
  EXPECT_EQ(steps_run, GetParam().host_ends_the_application ? 1 : 0);
  EXPECT_EQ(read_install_kind(dir / "install-kind"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Endings, WindowsInstall,
                         ::testing::Values(EndingCase{"StartedHere", false}, EndingCase{"EndedByTheHost", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellora_update
#endif
