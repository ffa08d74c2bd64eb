// How a Linux copy takes an update: the choice between replacing the executable and
// handing a Debian package to the system, and that hand-over with a stand-in for
// the package manager.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "pellora_update/install.hpp"
#include "pellora_update/install_kind.hpp"
#include "pellora_update/linux_install.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

// The leading "!<arch>" line is the ar archive magic and the header after it names the member
// debian-binary, with a size of 4 for the body "2.0\n". The 2000 filler bytes are no real archive
// members, so this passes the updater's format check but could not be installed; here it is handed
// to nothing but the fake installer.
const std::string kPackage = std::string("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n") +
                             std::string(2000, 'p');
// The literal is split after \x7f because a hex escape takes in every hex digit that follows it:
// in "\x7fELF" the E would become part of the escape.
const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01 new build") + std::string(100, 'n');

TEST(LinuxUpdateWay, FollowsTheInstallKindAndTheFolder) {
  struct Case {
    std::optional<std::string> kind;
    bool folder_writable;
    std::optional<LinuxUpdateWay> way;  // none: refused
  };
  // "deb" gives system_package whether or not the folder is writable, since the package manager
  // does the writing. The kind "nsis" is treated like no kind at all: with a writable folder the
  // executable is replaced. Without a kind and without write permission neither way is left, so
  // the expected value is empty.
  const Case cases[] = {
      {std::nullopt, true, LinuxUpdateWay::replace_executable},
      {"deb", true, LinuxUpdateWay::system_package},
      {"deb", false, LinuxUpdateWay::system_package},
      {"nsis", true, LinuxUpdateWay::replace_executable},
      {std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto way = linux_update_way(c.kind, "/opt/pellora/pellora-sync", c.folder_writable);
    SCOPED_TRACE(c.kind.value_or("(none)") + (c.folder_writable ? " writable" : " read-only"));
    // This has to hold before the branches below, because one reads value() and the other error(),
    // and a mismatch would read the side that is not there.
    ASSERT_EQ(way.ok(), c.way.has_value());
    if (c.way) {
      EXPECT_EQ(way.value(), *c.way);
    } else {
      // The message names the folder, not the executable: "/opt/pellora/pellora-sync" is reported
      // as "/opt/pellora".
      EXPECT_EQ(way.error().message,
                "Pellora Sync cannot update itself: you may not change the folder it is installed in "
                "(/opt/pellora). Install the new version the way this copy was installed.");
    }
  }
}

TEST(LinuxUpdateWay, PackageManagerOutcomes) {
  EXPECT_TRUE(system_package_outcome(0));
  // 126 and 127 share one message because pkexec uses them when the permission is not obtained.
  // Another non-zero status, such as 100, is quoted in the text, while -1 stands for a process
  // that was stopped and so has no exit status to quote.
  const std::pair<int, std::string> failures[] = {
      {126, "The update was not installed: permission to install it was not given."},
      {127, "The update was not installed: permission to install it was not given."},
      {100, "The update was not installed: the system's package installer failed (exit status 100)."},
      {-1, "The update was not installed: the system's package installer failed (it was stopped)."},
  };
  for (const auto& [status, message] : failures) {
    auto outcome = system_package_outcome(status);
    ASSERT_FALSE(outcome) << status;
    EXPECT_EQ(outcome.error().message, message);
  }
}

// A stand-in for "pkexec apt-get install": keeps a copy of the package it is given
// and its arguments, and ends with `status`.
std::vector<std::string> fake_installer(const testing::TempDir& dir, int status) {
  const std::filesystem::path script = dir / "fake-installer";
  // The empty "for last" loop walks over the arguments and leaves $last holding the final one,
  // which is the package path. The script has to copy the package while it runs, because the
  // updater removes its folder afterwards and the test could no longer read it.
  testing::write_file(script, "#!/bin/sh\necho \"$@\" > \"" + (dir / "arguments").string() + "\"\n"
                              "for last; do :; done\ncp \"$last\" \"" + (dir / "handed-over.deb").string() + "\"\n"
                              "exit " + std::to_string(status) + "\n");
  ::chmod(script.c_str(), 0755);
  // This is just the start of the command. The updater appends the package path, so the script
  // sees "install --yes PATH".
  return {script.string(), "install", "--yes"};
}

TEST(DebianPackageInstall, HandsThePackageToTheInstallerAndCleansUp) {
  testing::TempDir dir;
  testing::TempDir temp;
  // The script and what it records live in `dir`, apart from `temp`, so that the check for an
  // empty `temp` at the end concerns nothing but what the updater itself left there.
  auto installed = install_debian_package(kPackage, fake_installer(dir, 0), temp.path());
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(testing::read_file(dir / "handed-over.deb"), kPackage);
  const std::string arguments = testing::read_file(dir / "arguments");
  // The package lies in a folder of its own whose name starts with "pellora-sync-update-". The
  // rest of that name is not fixed, so the test checks the start and the end of the line and
  // leaves the middle open. The final newline comes from echo.
  EXPECT_TRUE(arguments.starts_with("install --yes " + temp.path().string() + "/pellora-sync-update-")) << arguments;
  EXPECT_TRUE(arguments.ends_with("/pellora-sync-update.deb\n")) << arguments;
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the update folder is removed";
}

TEST(DebianPackageInstall, RefusalReachesThePage) {
  testing::TempDir dir;
  testing::TempDir temp;
  // The status comes from a process that really ran, so this covers the path from the script's
  // exit through system_package_outcome to the caller's message. The folder must be cleaned up on
  // this path too.
  auto refused = install_debian_package(kPackage, fake_installer(dir, 126), temp.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The update was not installed: permission to install it was not given.");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(DebianPackageInstall, MissingInstallerAndWrongBodiesFail) {
  testing::TempDir dir;
  testing::TempDir temp;
  // The program does not exist, so the failure is one of starting it and not an exit status. The
  // message has to name the program that could not be started.
  auto missing = install_debian_package(kPackage, {(dir / "no-such-pkexec").string(), "apt-get"}, temp.path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("The update was not installed: ")) << missing.error().message;
  EXPECT_NE(missing.error().message.find("no-such-pkexec, which asks for the permission to install it, cannot be "
                                         "started"),
            std::string::npos)
      << missing.error().message;

  // The body is checked before the command is started. The missing program above never wrote
  // `arguments` either, so its absence afterwards shows that this script did not run.
  auto not_a_package = install_debian_package(kElf, fake_installer(dir, 0), temp.path());
  ASSERT_FALSE(not_a_package);
  EXPECT_EQ(not_a_package.error().message, "invalid updater binary format");
  EXPECT_FALSE(std::filesystem::exists(dir / "arguments")) << "the installer never ran";
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// A copy laid out as the Debian package installs it: PREFIX/bin/pellora-sync and the
// recorded kind in PREFIX/share/pellora-sync/install-kind.
TEST(LinuxInstall, APackagedCopyHandsTheUpdateToTheSystemAndKeepsItsExecutable) {
  testing::TempDir prefix;
  testing::TempDir temp;
  testing::TempDir installer_dir;
  const std::filesystem::path executable = prefix / "bin/pellora-sync";
  std::filesystem::create_directories(executable.parent_path());
  testing::write_file(executable, "old build");
  std::filesystem::create_directories(prefix / "share/pellora-sync");
  // The kind has to be on disk before the context is built, because install_kind_of looks it up
  // from the executable's path at that moment.
  testing::write_file(prefix / "share/pellora-sync/install-kind", "deb");

  InstallContext context{executable, {}, {}, install_kind_of(executable)};
  // Replacing the command and the temporary folder keeps the test from asking for a password or
  // touching the system's packages.
  context.system_package_installer = fake_installer(installer_dir, 0);
  context.temp_dir = temp.path();
  ASSERT_TRUE(install_preflight(context));
  auto installed = install_update(kPackage, context);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(testing::read_file(installer_dir / "handed-over.deb"), kPackage);
  EXPECT_EQ(testing::read_file(executable), "old build") << "the package manager replaces it, not the updater";

  // A copy of kind "deb" does not fall back to replacing its executable when the body is an
  // executable; the body has to be a Debian package.
  auto wrong = install_update(kElf, context);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid updater binary format");
}

TEST(LinuxInstall, ACopyInAFolderItMayNotChangeIsRefusedBeforeAnythingIsTouched) {
  // Permission bits do not hold root back, so the folder below would count as writable and no
  // refusal would come.
  if (::geteuid() == 0) GTEST_SKIP() << "root may change every folder";
  testing::TempDir prefix;
  const std::filesystem::path executable = prefix / "bin/pellora-sync";
  std::filesystem::create_directories(executable.parent_path());
  testing::write_file(executable, "old build");
  ::chmod(executable.parent_path().c_str(), 0555);
  // No install-kind file was written, so there is no package manager to turn to, and with mode
  // 0555 on the folder the executable cannot be replaced either.
  InstallContext context{executable, {}, {}, install_kind_of(executable)};

  auto refused = install_preflight(context);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Pellora Sync cannot update itself")) << refused.error().message;
  // install_update is called although the preflight refused, to show that it makes the same check
  // itself. Its result is stored and the folder's mode put back before the result is checked,
  // since a failing ASSERT leaves the test at once and the file in a 0555 folder could not be
  // deleted.
  auto installed = install_update(kElf, context);
  ::chmod(executable.parent_path().c_str(), 0755);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, refused.error().message);
  EXPECT_EQ(testing::read_file(executable), "old build");
  // One entry means that just the executable is there: no half-written download or backup was left
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(executable.parent_path()), {}), 1);
}

TEST(LinuxInstall, APerUserCopyReplacesItsExecutable) {
  testing::TempDir prefix;
  const std::filesystem::path executable = prefix / "bin/pellora-sync";
  std::filesystem::create_directories(executable.parent_path());
  testing::write_file(executable, "old build");
  InstallContext context{executable, {}, {}, install_kind_of(executable)};
  ASSERT_TRUE(install_preflight(context));
  ASSERT_TRUE(install_update(kElf, context));
  // The body becomes the executable byte for byte, with no package manager involved, because no
  // kind is recorded and the folder is writable.
  EXPECT_EQ(testing::read_file(executable), kElf);
}

}  // namespace
}  // namespace pellora_update
