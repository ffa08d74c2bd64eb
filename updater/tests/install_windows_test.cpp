// Starting a Windows installer that cannot run: the call fails with the start's
// failure, nothing is recorded and the process goes on (the test goes on running).
// A Windows Installer package is waited for: only its success ends the application.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "pellora_common/path_text.hpp"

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
  context.temp_dir = dir.path();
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

const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "a package";

struct PackageCase {
  const char* name;
  int msiexec_exit;
  const char* failure;  // none: installed, so the application ends
};

class WindowsInstallerPackage : public ::testing::TestWithParam<PackageCase> {};

TEST_P(WindowsInstallerPackage, TheApplicationEndsOnlyWhenMsiexecSucceeded) {
  testing::TempDir dir;
  // SYSTEMROOT\System32\msiexec.exe is what the updater starts.
  std::filesystem::create_directories(dir / "System32");
  std::filesystem::copy_file(testing::beside_test_program("fake-msiexec.exe"), dir / "System32" / "msiexec.exe");
  const char* system_root = std::getenv("SYSTEMROOT");
  const std::optional<std::string> saved_root = system_root ? std::optional<std::string>(system_root) : std::nullopt;
  testing::set_environment("SYSTEMROOT", pellora_common::path_text(dir.path()));
  testing::set_environment("PELLORA_FAKE_MSIEXEC_EXIT", std::to_string(GetParam().msiexec_exit));

  int endings = 0;
  InstallContext context{{}, {}, [&endings](StartInstaller start_installer) {
                           ++endings;
                           return start_installer();
                         },
                         dir / "install-kind"};
  context.temp_dir = dir / "temp";
  std::filesystem::create_directories(context.temp_dir);
  auto installed = install_update(kMsi, context);
  testing::set_environment("SYSTEMROOT", saved_root);
  testing::set_environment("PELLORA_FAKE_MSIEXEC_EXIT", std::nullopt);

  if (GetParam().failure == nullptr) {
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(read_install_kind(dir / "install-kind"), "msi");
  } else {
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, GetParam().failure);
    EXPECT_EQ(endings, 0) << "the application goes on";
    EXPECT_EQ(read_install_kind(dir / "install-kind"), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Results, WindowsInstallerPackage,
    ::testing::Values(PackageCase{"Installed", 0, nullptr}, PackageCase{"RestartNeeded", 3010, nullptr},
                      PackageCase{"Cancelled", 1602, "The update was not installed: the installation was cancelled."},
                      PackageCase{"Failed", 1603,
                                  "The update was not installed: Windows Installer failed with error 1603."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellora_update
#endif
