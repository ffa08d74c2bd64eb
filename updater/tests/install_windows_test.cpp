// Starting a Windows installer that cannot run: the call fails with the start's
// failure and the process goes on (the test goes on running). A Windows Installer
// package is waited for: only its success ends the application. An installer of
// the other kind than the copy's is refused before it starts; the installer file
// cannot change while it is held.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "pellora_common/path_text.hpp"

#include "pellora_update/held_installer_file.hpp"
#include "pellora_update/install.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

// Says who starts the installer: install_update itself, or the host through its end_for_installer
// callback.
struct EndingCase {
  const char* name;
  bool host_ends_the_application;  // end_for_installer set, as in the desktop host
};

class WindowsInstall : public ::testing::TestWithParam<EndingCase> {};

TEST_P(WindowsInstall, AnInstallerThatCannotStartFailsAndTheProcessGoesOn) {
  testing::TempDir dir;
  int steps_run = 0;
  InstallContext context{{}, {"--flag"}, {}, std::nullopt};
  context.temp_dir = dir.path();
  if (GetParam().host_ends_the_application) {
    // Stands in for the host: it counts the call and passes on the result of the start without
    // ending the process, so the test can see the failure come back.
    context.end_for_installer = [&steps_run](StartInstaller start_installer) {
      ++steps_run;
      return start_installer();
    };
  }
  // "MZ" makes it an executable installer, but not one Windows can load.
  auto installed = install_update("MZ but not a program", context);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Failed to install package");
  // The message is the general one; the cause tells that it was the start that failed, not an
  // earlier step such as writing the file.
  EXPECT_NE(installed.error().cause.find("the installer could not be started"), std::string::npos)
      << installed.error().cause;
  // With a host the start must go through its callback exactly once; without one there is no
  // callback to count.
  EXPECT_EQ(steps_run, GetParam().host_ends_the_application ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, WindowsInstall,
                         ::testing::Values(EndingCase{"StartedHere", false}, EndingCase{"EndedByTheHost", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// install_update tells a package by its first bytes. The text is added as a separate string
// because the "a" would otherwise be read as another digit of the \xE1 escape.
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "a package";

// The exit code the fake msiexec is told to return, and the message the updater must make of it.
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
  // The fake takes the place of msiexec in a temporary system folder, so no real installation is
  // started and the test chooses the exit code.
  std::filesystem::copy_file(testing::beside_test_program("fake-msiexec.exe"), dir / "System32" / "msiexec.exe");
  const char* system_root = std::getenv("SYSTEMROOT");
  // Copied into a string before the variable is changed, since the pointer from getenv may not
  // survive that. An unset variable is kept apart from an empty one.
  const std::optional<std::string> saved_root = system_root ? std::optional<std::string>(system_root) : std::nullopt;
  testing::set_environment("SYSTEMROOT", pellora_common::path_text(dir.path()));
  testing::set_environment("PELLORA_FAKE_MSIEXEC_EXIT", std::to_string(GetParam().msiexec_exit));

  int endings = 0;
  InstallContext context{{}, {}, [&endings](StartInstaller start_installer) {
                           ++endings;
                           return start_installer();
                         },
                         "msi"};
  context.temp_dir = dir / "temp";
  std::filesystem::create_directories(context.temp_dir);
  auto installed = install_update(kMsi, context);
  // Restored before the assertions, because a failing ASSERT leaves the function at once and later
  // tests in this process would run with the temporary system folder.
  testing::set_environment("SYSTEMROOT", saved_root);
  testing::set_environment("PELLORA_FAKE_MSIEXEC_EXIT", std::nullopt);

  if (GetParam().failure == nullptr) {
    ASSERT_TRUE(installed) << installed.error().message;
    // For a package the host's callback runs only after msiexec has succeeded, so one call means
    // the application may end, and none means that it goes on.
    EXPECT_EQ(endings, 1);
  } else {
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, GetParam().failure);
    EXPECT_EQ(endings, 0) << "the application goes on";
  }
}

// 3010 is Windows Installer's code for success with a restart still needed, so it counts as
// installed like 0. 1602, cancelled by the user, has its own text, while 1603 is reported by its
// number.
INSTANTIATE_TEST_SUITE_P(
    Results, WindowsInstallerPackage,
    ::testing::Values(PackageCase{"Installed", 0, nullptr}, PackageCase{"RestartNeeded", 3010, nullptr},
                      PackageCase{"Cancelled", 1602, "The update was not installed: the installation was cancelled."},
                      PackageCase{"Failed", 1603,
                                  "The update was not installed: Windows Installer failed with error 1603."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsInstall, ACopyTakesNoInstallerOfTheOtherKind) {
  // Each pair crosses the kinds: an msi copy is offered an executable installer, and an nsis copy
  // is offered a package.
  const std::pair<const char*, std::string> cases[] = {{"msi", "MZ a per-user installer"}, {"nsis", kMsi}};
  for (const auto& [copy, installer] : cases) {
    SCOPED_TRACE(copy);
    testing::TempDir dir;
    int endings = 0;
    InstallContext context{{}, {}, [&endings](StartInstaller start_installer) {
                             ++endings;
                             return start_installer();
                           },
                           copy};
    context.temp_dir = dir.path();
    auto installed = install_update(installer, context);
    ASSERT_FALSE(installed);
    // Only the common start of the message is compared, as one check serves both kinds of copy.
    EXPECT_TRUE(installed.error().message.starts_with("The update was not installed: this copy of Pellora Sync is "
                                                      "installed for "))
        << installed.error().message;
    EXPECT_EQ(endings, 0) << "nothing was started";
  }
}

TEST(HeldInstallerFile, NoOtherProgramMayChangeItUntilItIsLetGo) {
  testing::TempDir dir;
  const std::filesystem::path file = dir / "pellora-sync-setup.exe";
  testing::write_file(file, kMsi);
  {
    // The inner block sets how long the file is held: the hold ends when held is destroyed at its
    // closing brace.
    auto held = hold_installer_file(file, kMsi);
    ASSERT_TRUE(held) << held.error().cause;
    // Opened for appending, so that even an open that wrongly succeeded would not empty the file
    // and upset the checks that follow.
    EXPECT_FALSE(std::ofstream(file, std::ios::binary | std::ios::app).is_open()) << "written while held";
    std::error_code ec;
    // The error_code form reports the expected failure in ec instead of throwing.
    std::filesystem::rename(file, dir / "moved.exe", ec);
    EXPECT_TRUE(ec) << "renamed while held";
    EXPECT_EQ(testing::read_file(file), kMsi) << "others may still read it";
  }
  // The same open that failed above must work now, which shows that the hold caused the failure
  // and has ended.
  EXPECT_TRUE(std::ofstream(file, std::ios::binary | std::ios::app).is_open()) << "let go";
}

TEST(HeldInstallerFile, IsOnlyHeldWhenItHoldsTheVerifiedBytes) {
  testing::TempDir dir;
  const std::filesystem::path file = dir / "pellora-sync-setup.exe";
  // The file differs from the bytes passed in, as if it had been replaced between the signature
  // check and the hold, so the content must be compared once more when it is held.
  testing::write_file(file, "MZ changed after the check");
  auto held = hold_installer_file(file, "MZ as verified");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message, "Failed to install package");
  EXPECT_EQ(held.error().cause, "the installer file is not the verified update");
  auto missing = hold_installer_file(dir / "missing.exe", "MZ");
  ASSERT_FALSE(missing);
  // Error 2 is the Windows code for a file that was not found; a file that cannot be opened is
  // told apart from one with the wrong content.
  EXPECT_EQ(missing.error().cause, "cannot hold the installer file (error 2)");
}

}  // namespace
}  // namespace pellora_update
