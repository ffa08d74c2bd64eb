/*
 * Checks that replace_executable puts a new program in place of an installed one, and that a
 * refusal leaves the old one as it was. Each test works in a temporary folder of its own, so
 * counting the entries afterwards shows whether a temporary file stayed behind. Failures are told
 * apart by message: one for a body of the wrong format, another for a place that cannot take the
 * file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "pellora_update/install.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

// The literal is split because a hex escape takes every hex digit after it: unsplit, the E of ELF
// would join \x7f.
const std::string kNewBuild = std::string("\x7f" "ELF\x02\x01\x01 new build") + std::string(3000, 'n');

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits, so a regular
  // file gives plain 0750.
  return info.st_mode & 07777;
}

TEST(ReplaceExecutable, SwapsInTheNewBuildKeepingPermissions) {
  testing::TempDir dir;
  std::filesystem::path app = dir / "pellora-sync";
  testing::write_file(app, "old build");
  ::chmod(app.c_str(), 0750);
  struct stat before {};
  ASSERT_EQ(::stat(app.c_str(), &before), 0);

  auto installed = replace_executable(kNewBuild, app);
  ASSERT_TRUE(installed) << installed.error().message << ": " << installed.error().cause;
  EXPECT_EQ(testing::read_file(app), kNewBuild);
  EXPECT_EQ(mode_of(app), 0750u);
  struct stat info {};
  ::stat(app.c_str(), &info);
  // The temporary file exists beside the old one before the rename, so their inode numbers must
  // differ.
  EXPECT_NE(info.st_ino, before.st_ino) << "replaced by rename, not rewritten in place";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST(ReplaceExecutable, RefusesABodyThatIsNoElfExecutable) {
  testing::TempDir dir;
  std::filesystem::path app = dir / "pellora-sync";
  testing::write_file(app, "old build");
  for (const std::string& body : {std::string("MZ installer"), std::string("#!/bin/sh\n"), std::string()}) {
    auto refused = replace_executable(body, app);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid updater binary format");
    EXPECT_EQ(testing::read_file(app), "old build");
  }
}

TEST(ReplaceExecutable, ExecutableThatCannotBeReplacedFails) {
  testing::TempDir dir;
  std::filesystem::path missing = dir / "gone" / "pellora-sync";
  auto refused = replace_executable(kNewBuild, missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to install package");

  // A directory in the executable's place: the rename cannot put a file there.
  std::filesystem::path occupied = dir / "occupied";
  // The inner folder shows later that the contents survived too.
  std::filesystem::create_directories(occupied / "inside");
  refused = replace_executable(kNewBuild, occupied);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to install package");
  EXPECT_TRUE(std::filesystem::is_directory(occupied / "inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file removed";
}

}  // namespace
}  // namespace pellora_update
