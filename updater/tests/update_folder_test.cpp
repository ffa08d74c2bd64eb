/*
 * Checks the life of update folders: fresh_update_folder makes a separate one for each call, and
 * remove_stale_update_folders clears away those left by processes that are gone. The last test
 * covers where a packaged copy's install kind is recorded and how it is read.
 */
#include <gtest/gtest.h>

#include <set>

#include "pellora_common/path_text.hpp"
#include "pellora_update/install_kind.hpp"
#include "pellora_update/update_folder.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

// Lists direct entries only; a set makes the comparison independent of the order in which the
// directory is read.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(pellora_common::path_text(entry.path().filename()));
  }
  return names;
}

TEST(UpdateFolder, EveryUpdateGetsAFolderOfItsOwn) {
  testing::TempDir temp;
  auto first = fresh_update_folder(temp.path());
  auto second = fresh_update_folder(temp.path());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.value(), second.value());
  EXPECT_TRUE(std::filesystem::is_directory(first.value()));
  EXPECT_TRUE(pellora_common::path_text(first.value().filename()).starts_with("pellora-sync-update-"));
}

TEST(UpdateFolder, StartRemovesTheFoldersOfEarlierUpdatesOnly) {
  testing::TempDir temp;
  // This process is running, so its own folder stays; no process has the largest id.
  auto running = fresh_update_folder(temp.path());
  ASSERT_TRUE(running);
  const std::string running_name = pellora_common::path_text(running.value().filename());
  std::filesystem::create_directories(temp / "pellora-sync-update-2147483646-7");
  // A file inside shows that folders are removed with their contents.
  testing::write_file(temp / "pellora-sync-update-2147483646-7" / "pellora-sync-setup.msi", "installer");
  // Has the prefix but no process id after it, and is still expected to go.
  std::filesystem::create_directories(temp / "pellora-sync-update-x" / "inside");
  std::filesystem::create_directories(temp / "another-program");
  testing::write_file(temp / "pellora-sync-update-note", "a file, not an update folder");

  // The two are the folders ending in 2147483646-7 and x. The note has the prefix but is a file,
  // and another-program lacks the prefix.
  EXPECT_EQ(remove_stale_update_folders(temp.path()), 2);
  EXPECT_EQ(names_in(temp.path()),
            (std::set<std::string>{"another-program", "pellora-sync-update-note", running_name}));
  // A parent folder that does not exist counts as nothing removed, not as an error.
  EXPECT_EQ(remove_stale_update_folders(temp / "missing"), 0);
}

TEST(InstallKind, PackagedRecordLiesBesideTheProgram) {
  EXPECT_EQ(packaged_install_kind_file("/usr/bin/pellora-sync"),
            std::filesystem::path("/usr/share/pellora-sync/install-kind"));
  testing::TempDir dir;
  for (const std::string kind : {"deb", "msi", "nsis"}) {
    testing::write_file(dir / "install-kind", kind);
    EXPECT_EQ(read_install_kind(dir / "install-kind"), kind);
  }
  // A packaged record must therefore be written without a final newline.
  testing::write_file(dir / "install-kind", "deb\n");
  EXPECT_EQ(read_install_kind(dir / "install-kind"), std::nullopt);
}

}  // namespace
}  // namespace pellora_update
