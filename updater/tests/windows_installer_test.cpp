/*
 * Pins down how a downloaded update body becomes a running Windows installer: recognising it by
 * its first bytes, writing it to disk, building its arguments and command line, and turning exit
 * codes and start errors into messages. The expectations compare strings exactly, so rewording a
 * message or reordering a switch breaks them. No installer is started here; bodies are short
 * made-up strings, some wrapped in ZIP archives built in memory, and the launch tests look at the
 * program and arguments that would be used. Tests that write files each work in temporary folders
 * of their own.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <archive.h>
#include <archive_entry.h>

#include "pellora_update/windows_installer.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

using ::testing::ElementsAre;

const std::string kExe = "MZ\x90\x00 an installer" + std::string(100, 'e');
// The explicit length takes exactly the eight leading bytes; the text after them is filler, since
// recognition goes by the start of the body.
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "a package";

// A ZIP archive holding `files` (name, content) in order.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  // libarchive writes straight into this fixed 1 MiB buffer and reports the length through `used`,
  // so the finished archive has to fit in it.
  std::string out(1 << 20, '\0');
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const auto& [name, content] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
  }
  // Closing writes the ZIP's central directory, so `used` is final only after this call; trimming
  // the buffer earlier would cut the archive short.
  archive_write_close(writer);
  archive_write_free(writer);
  out.resize(used);
  return out;
}

TEST(WindowsInstaller, RecognisesInstallersByTheirFirstBytes) {
  EXPECT_EQ(recognise_installer(kExe), InstallerKind::executable);
  EXPECT_EQ(recognise_installer(kMsi), InstallerKind::windows_installer_package);
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape. "M" and the empty string check bodies shorter than a signature, and a ZIP
  // header does not count as an installer by itself.
  for (std::string other : {std::string("\x7f" "ELF"), std::string("M"), std::string(), std::string("PK\x03\x04")}) {
    EXPECT_FALSE(recognise_installer(other));
  }
}

TEST(WindowsInstaller, WritesTheInstallerWithItsExtension) {
  struct Case {
    std::string body;
    InstallerKind kind;
    const char* file_name;
    std::string content;
  };
  // Each kind is tried bare and inside a ZIP. The archive with README.txt first shows that entries
  // which are not installers are passed over, and its setup/ folder and versioned name show that
  // the output name is fixed by the kind, not taken from the archive.
  const Case cases[] = {
      {kExe, InstallerKind::executable, "pellora-sync-setup.exe", kExe},
      {kMsi, InstallerKind::windows_installer_package, "pellora-sync-setup.msi", kMsi},
      {zip_of({{"README.txt", "read me"}, {"setup/Pellora Sync_3.12.0_x64-setup.exe", kExe}}),
       InstallerKind::executable, "pellora-sync-setup.exe", kExe},
      {zip_of({{"Pellora Sync_3.12.0_x64_en-US.msi", kMsi}}), InstallerKind::windows_installer_package,
       "pellora-sync-setup.msi", kMsi},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    // The test does not create "update" itself; write_installer has to make the folder.
    auto installer = write_installer(c.body, dir / "update");
    ASSERT_TRUE(installer) << c.file_name << ": " << installer.error().message;
    EXPECT_EQ(installer.value().kind, c.kind);
    EXPECT_EQ(installer.value().path, dir / "update" / c.file_name);
    EXPECT_EQ(testing::read_file(installer.value().path), c.content);
  }
}

TEST(WindowsInstaller, RefusesBodiesWithoutAnInstaller) {
  // One body is neither installer nor archive, one is a valid archive with no installer in it, and
  // one merely starts like a ZIP. All three must give the same error.
  for (const std::string& body : {std::string("#!/bin/sh\necho hi\n"), zip_of({{"notes.txt", "no installer"}}),
                                  std::string("PK\x03\x04 broken archive")}) {
    testing::TempDir dir;
    auto refused = write_installer(body, dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid updater binary format");
    // A refused body must leave nothing behind in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(WindowsInstaller, TempFolderThatCannotBeMadeFails) {
  testing::TempDir dir;
  // A regular file stands where a parent folder is needed, so creating "update" beneath it has to
  // fail.
  testing::write_file(dir / "file", "");
  auto refused = write_installer(kExe, dir / "file" / "update");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failed to create temporary directory");
}

TEST(WindowsInstaller, ExecutableInstallerArguments) {
  // The mode picks the leading switches: /P /R for passive, /S /R for quiet, none for basic_ui.
  // /ARGS comes after the updater's own switches, with the passed-on arguments behind it as
  // separate elements, so "two words" is still unquoted here; quoting belongs to
  // windows_command_line.
  EXPECT_THAT(executable_installer_arguments(InstallMode::passive, {"--flag", "two words"}, {}),
              ElementsAre("/P", "/R", "/UPDATE", "/ARGS", "--flag", "two words"));
  EXPECT_THAT(executable_installer_arguments(InstallMode::quiet, {}, {"/D=extra"}),
              ElementsAre("/S", "/R", "/UPDATE", "/ARGS", "/D=extra"));
  EXPECT_THAT(executable_installer_arguments(InstallMode::basic_ui, {}, {}), ElementsAre("/UPDATE", "/ARGS"));
}

TEST(WindowsInstaller, MsiInstallerArguments) {
  // Unlike the executable's list, the application's arguments are joined with spaces into a single
  // quoted LAUNCHAPPARGS property. Extra installer arguments such as X=1 follow it as elements of
  // their own.
  EXPECT_THAT(msi_installer_arguments(InstallMode::passive, "C:\\T\\p.msi", {"--a", "b c"}, {}),
              ElementsAre("/i", "C:\\T\\p.msi", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                          "LAUNCHAPPARGS=\"--a b c\""));
  EXPECT_THAT(msi_installer_arguments(InstallMode::quiet, "p.msi", {}, {"X=1"}),
              ElementsAre("/i", "p.msi", "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"", "X=1"));
  // Quotes inside the property value are doubled: say "hi" becomes say ""hi"", and the closing
  // quote of the value then makes three in a row.
  EXPECT_THAT(msi_installer_arguments(InstallMode::basic_ui, "p.msi", {"say \"hi\""}, {}),
              ElementsAre("/i", "p.msi", "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True",
                          "LAUNCHAPPARGS=\"say \"\"hi\"\"\""));
}

TEST(WindowsInstaller, MsiexecComesFromSystemRoot) {
  EXPECT_EQ(msiexec_path(std::string("C:\\Windows")), "C:\\Windows\\System32\\msiexec.exe");
  // Without a system root the bare name is used, which leaves finding the program to Windows.
  EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
  // A package is run through msiexec, with its path as the second argument after /i; an executable
  // installer is itself the program and needs no system root.
  InstallerLaunch msi = installer_launch({InstallerKind::windows_installer_package, "C:\\T\\p.msi"},
                                         InstallMode::passive, {}, {}, std::string("D:\\WIN"));
  EXPECT_EQ(msi.program, "D:\\WIN\\System32\\msiexec.exe");
  EXPECT_EQ(msi.arguments.at(1), "C:\\T\\p.msi");
  InstallerLaunch exe =
      installer_launch({InstallerKind::executable, "C:\\T\\s.exe"}, InstallMode::passive, {}, {}, std::nullopt);
  EXPECT_EQ(exe.program, "C:\\T\\s.exe");
  EXPECT_THAT(exe.arguments, ElementsAre("/P", "/R", "/UPDATE", "/ARGS"));
}

TEST(WindowsInstaller, MsiexecOutcomes) {
  // 1641 and 3010 are Windows Installer's codes for success with a restart started or still
  // required, so they must not be reported as failures.
  for (unsigned long success : {0ul, 1641ul, 3010ul}) EXPECT_TRUE(windows_installer_outcome(success)) << success;
  // 1602 and 1223 both mean the user cancelled and share one message; other failures name their
  // code in the message. The cause keeps the exact code in either case.
  const std::pair<unsigned long, std::string> failures[] = {
      {1602, "The update was not installed: the installation was cancelled."},
      {1223, "The update was not installed: the installation was cancelled."},
      {1603, "The update was not installed: Windows Installer failed with error 1603."},
      {1620, "The update was not installed: Windows Installer failed with error 1620."},
  };
  for (const auto& [code, message] : failures) {
    auto outcome = windows_installer_outcome(code);
    ASSERT_FALSE(outcome) << code;
    EXPECT_EQ(outcome.error().message, message);
    EXPECT_EQ(outcome.error().cause, "msiexec exit code " + std::to_string(code));
  }
}

TEST(WindowsInstaller, ADeclinedElevationCancelsTheInstallation) {
  // The same number as in the exit code test, but here starting the installer failed, so the
  // message matches while the cause speaks of the elevation prompt.
  const auto declined = installer_start_failure(1223);  // ERROR_CANCELLED
  EXPECT_EQ(declined.message, "The update was not installed: the installation was cancelled.");
  EXPECT_EQ(declined.cause, "the elevation prompt was declined (error 1223)");
  for (unsigned long error : {2ul, 5ul, 193ul}) {  // missing, access denied, not a program
    const auto failed = installer_start_failure(error);
    EXPECT_EQ(failed.message, "Failed to install package") << error;
    EXPECT_EQ(failed.cause, "the installer could not be started (error " + std::to_string(error) + ")");
  }
}

TEST(WindowsInstaller, CommandLineQuotesOnlyWhereNeeded) {
  EXPECT_EQ(windows_command_line({"/P", "/R", "/UPDATE", "/ARGS"}), "/P /R /UPDATE /ARGS");
  // The path is quoted because of its space, while the property, which already carries quotes
  // around its value, passes through unchanged; quoting it again would alter what msiexec reads.
  EXPECT_EQ(windows_command_line({"/i", "C:\\Users\\Ann Lee\\p.msi", "LAUNCHAPPARGS=\"a b\""}),
            "/i \"C:\\Users\\Ann Lee\\p.msi\" LAUNCHAPPARGS=\"a b\"");
  // Inner quotes are escaped with a backslash. The trailing backslash is doubled, since a single
  // one would escape the closing quote, and an empty argument becomes "" so that it does not
  // vanish from the line.
  EXPECT_EQ(windows_command_line({"say \"hi\"", "C:\\dir with space\\", ""}),
            "\"say \\\"hi\\\"\" \"C:\\dir with space\\\\\" \"\"");
}

}  // namespace
}  // namespace pellora_update
