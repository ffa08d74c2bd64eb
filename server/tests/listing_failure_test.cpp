// Which folder failures leave a folder out and which fail the whole listing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/file_system.hpp"
#include "data/listing_walk.hpp"
#include "pellora_sync_server/logging.hpp"
#include "temp_tree.hpp"
#include "usable_cpus.hpp"

namespace pellora_sync_server {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempTree;

// Reads folders from disk, except that `failing` fails with `number`.
FolderReader failing_reader(std::filesystem::path failing, int number) {
  return [failing, number](const std::filesystem::path& folder) -> Query<std::vector<FolderEntry>> {
    if (folder != failing) return read_folder(folder);
    return QueryError{Error{"failed to read folder " + folder.native(), std::strerror(number)},
                      failure_kind(std::error_code(number, std::generic_category()))};
  };
}

std::vector<std::string> paths_of(const std::vector<ListedFile>& files) {
  std::vector<std::string> paths;
  for (const ListedFile& file : files) paths.push_back(file.path);
  return paths;
}

TEST(ListingFailure, OnlyAFolderWithoutPermissionOrGoneIsLeftOut) {
  TempTree tree;
  tree.file("Pop/a.mp3");
  tree.file("Rock/Album/b.mp3");
  tree.file("z.mp3");
  struct Case {
    int number;
    bool listed;
  };
  const std::vector<Case> cases = {
      {EACCES, true}, {EPERM, true}, {ENOENT, true},   {ENOTDIR, true},
      {EMFILE, false}, {ENFILE, false}, {ENOMEM, false}, {EIO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.number));
    ::testing::internal::CaptureStderr();
    auto files = list_shared_files_with(tree.root(), false, ResolutionMode::reuse_walk_facts,
                                        failing_reader(tree / "Rock", c.number));
    std::string errors = ::testing::internal::GetCapturedStderr();
    if (c.listed) {
      ASSERT_TRUE(files) << files.error().message;
      EXPECT_THAT(paths_of(files.value()), ElementsAre("Pop/a.mp3", "z.mp3"));
      EXPECT_THAT(errors, HasSubstr((tree / "Rock").native()));
      EXPECT_THAT(errors, HasSubstr(std::strerror(c.number)));
    } else {
      ASSERT_FALSE(files);
      EXPECT_EQ(files.error().message, "failed to read folder " + quoted_form((tree / "Rock").native()));
      EXPECT_EQ(files.error().cause, std::strerror(c.number));
    }
  }
}

TEST(ListingFailure, TheSharedFolderItselfFailsTheListingUnlessDenied) {
  TempTree tree;
  tree.file("a.mp3");
  auto denied = list_shared_files_with(tree.root(), false, ResolutionMode::reuse_walk_facts,
                                       failing_reader(tree.root(), EACCES));
  ASSERT_TRUE(denied);
  EXPECT_TRUE(denied.value().empty());
  auto broken = list_shared_files_with(tree.root(), false, ResolutionMode::reuse_walk_facts,
                                       failing_reader(tree.root(), EIO));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().cause, std::strerror(EIO));
}

// The real reader out of file handles: the scan runs in a child process whose
// every handle is taken.
TEST(ListingFailure, OutOfFileHandlesFailsTheListing) {
  TempTree tree;
  tree.file("Rock/a.mp3");
  tree.file("z.mp3");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // The sanitizer's type check needs a file handle the first time it meets
    // the error category or a stream type; it meets them here, before the
    // handles run out (the walk reads the CPU count through streams).
    (void)failure_kind(std::error_code(EMFILE, std::generic_category()));
    (void)usable_cpus();
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    if (errno != EMFILE) ::_exit(4);
    auto files = list_shared_files(tree.root(), false);
    std::string text = files ? "listed " + std::to_string(files.value().size()) : files.error().cause;
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, std::strerror(EMFILE));
}

// A folder swapped for a link to elsewhere after its parent was read is not
// walked as a plain folder: what lies behind the link would be listed as if no
// link were on its way.
TEST(ListingFailure, FolderSwappedForALinkDuringTheWalkIsNotFollowed) {
  TempTree tree, outside;
  tree.file("Rock/a.mp3");
  tree.file("z.mp3");
  outside.file("Elsewhere/x.mp3");
  for (ResolutionMode mode : {ResolutionMode::reuse_walk_facts, ResolutionMode::plain}) {
    SCOPED_TRACE(mode == ResolutionMode::plain ? "plain resolution" : "walk's shortcut");
    FolderReader swapping = [&](const std::filesystem::path& folder) {
      auto entries = read_folder(folder);
      if (folder == tree.root()) {
        std::filesystem::rename(tree / "Rock", outside / "Rock");
        std::filesystem::create_directory_symlink(outside / "Elsewhere", tree / "Rock");
      }
      return entries;
    };
    ::testing::internal::CaptureStderr();
    auto files = list_shared_files_with(tree.root(), false, mode, swapping);
    std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_THAT(paths_of(files.value()), ElementsAre("z.mp3"));
    EXPECT_THAT(errors, HasSubstr((tree / "Rock").native()));
    std::filesystem::remove(tree / "Rock");
    std::filesystem::rename(outside / "Rock", tree / "Rock");
  }
}

}  // namespace
}  // namespace pellora_sync_server
