// The walk's bounds: deep trees, links that fan out or loop, and names that
// would forge lines, each listed in bounded time and memory with few lines.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/listing_threads.hpp"
#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/logging.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempTree;

std::vector<std::string> paths_of(const std::vector<ListedFile>& files) {
  std::vector<std::string> paths;
  for (const ListedFile& file : files) paths.push_back(file.path);
  return paths;
}

std::size_t lines_in(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// `levels` nested folders named `name` below `root`, made relative to each
// other's handles: their paths are far longer than any path the system takes.
// A file "x.mp3" in the folders at the depths in `files_at`.
void make_deep_tree(const std::filesystem::path& root, const std::string& name, int levels,
                    const std::vector<int>& files_at) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int depth = 1; depth <= levels; ++depth) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << depth;
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    if (std::find(files_at.begin(), files_at.end(), depth) != files_at.end()) {
      int file = ::openat(fd, "x.mp3", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
  }
  ::close(fd);
}

// Removing it takes handles too (std::filesystem would name every path):
// the top folder is emptied by moving its child up in its place.
void remove_deep_tree(const std::filesystem::path& root, const std::string& name) {
  int parent = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(parent, 0);
  const std::string next = name + ".next";
  while (true) {
    int top = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) break;
    ::unlinkat(top, "x.mp3", 0);
    const bool has_child = ::renameat(top, name.c_str(), parent, next.c_str()) == 0;
    ::close(top);
    ASSERT_EQ(::unlinkat(parent, name.c_str(), AT_REMOVEDIR), 0);
    if (!has_child) break;
    ASSERT_EQ(::renameat(parent, next.c_str(), parent, name.c_str()), 0);
  }
  ::close(parent);
}

// 12,000 levels: a recursive walk runs out of stack. The walk lists what lies
// within its depth limit and leaves the rest out with one line.
TEST(ListingWalk, AVeryDeepTreeIsListedDownToTheDepthLimit) {
  TempTree tree;
  tree.file("a.mp3");
  make_deep_tree(tree.root(), "d", 12'000, {3, 255, 256, 11'999});
  ::testing::internal::CaptureStderr();
  auto files = list_shared_files(tree.root(), false);
  std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(files) << files.error().message;
  std::string deepest_listed;
  for (int i = 0; i < 254; ++i) deepest_listed += "d/";
  EXPECT_THAT(paths_of(files.value()), ElementsAre("a.mp3", deepest_listed + "d/x.mp3", "d/d/d/x.mp3"));
  EXPECT_EQ(lines_in(errors), 1u) << errors;
  EXPECT_THAT(errors, HasSubstr("it lies deeper than 255 folders"));
  remove_deep_tree(tree.root(), "d");
}

// The walk keeps one open folder and its entries per level and one running
// path: 250 levels of 250-byte names cost about that path's length, not the sum
// of every level's path (15 MB). The scan runs in a child, whose peak memory
// is its own.
TEST(ListingWalk, MemoryGrowsWithTheDepthNotWithItsSquare) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's own memory hides the scan's";
#endif
  TempTree tree;
  make_deep_tree(tree.root(), std::string(250, 'n'), 250, {250});
  pid_t child = ::fork();
  if (child == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto files = list_shared_files_on(tree.root(), false, 1);
    ::getrusage(RUSAGE_SELF, &after);
    if (!files || files.value().size() != 1) ::_exit(2);
    const long grown_kib = after.ru_maxrss - before.ru_maxrss;
    ::_exit(grown_kib < 4 * 1024 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the scan grew the peak memory by 4 MiB or more; 2: the listing failed";
  remove_deep_tree(tree.root(), std::string(250, 'n'));
}

// Each folder holds two links to the next: followed every time, the last
// folder would be listed under 2^16 combinations of links from the first.
TEST(ListingWalk, AFolderEnteredThroughALinkIsEnteredOncePerScan) {
  TempTree tree;
  constexpr int kLevels = 16;
  auto name = [](int level) { return "L" + std::string(level < 10 ? "0" : "") + std::to_string(level); };
  tree.file(name(kLevels) + "/x.mp3");
  for (int level = 0; level < kLevels; ++level) {
    tree.link(name(level) + "/a", tree / name(level + 1));
    tree.link(name(level) + "/b", tree / name(level + 1));
  }
  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  auto files = list_shared_files(tree.root(), false);
  const auto took = std::chrono::steady_clock::now() - started;
  std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(files) << files.error().message;
  // Each top-level folder is walked on its own: through its first links down
  // to the file, once.
  ASSERT_EQ(files.value().size(), static_cast<std::size_t>(kLevels + 1));
  std::string through_links = name(0) + "/";
  for (int level = 1; level <= kLevels; ++level) through_links += "a/";
  EXPECT_EQ(files.value().front().path, through_links + "x.mp3");
  EXPECT_EQ(files.value().back().path, name(kLevels) + "/x.mp3");
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_THAT(errors, HasSubstr("its folder is listed already through another link"));
  EXPECT_LE(lines_in(errors), 2u) << errors;
}

// A thousand links back to the shared folder: one line and one count per scan.
TEST(ListingWalk, ARepeatedLineIsWrittenOncePerScan) {
  TempTree tree;
  tree.file("Rock/a.mp3");
  for (int i = 0; i < 1000; ++i) tree.link("Loops/again" + std::to_string(i), tree.root());
  for (int scan = 0; scan < 2; ++scan) {
    ::testing::internal::CaptureStderr();
    auto files = list_shared_files(tree.root(), false);
    std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_THAT(paths_of(files.value()), ElementsAre("Rock/a.mp3"));
    EXPECT_EQ(lines_in(errors), 2u) << errors;
    EXPECT_THAT(errors, HasSubstr("it leads back to one of its own parent folders"));
    EXPECT_THAT(errors, HasSubstr(": 999 more in this scan"));
  }
}

// A folder named with a line break and a line of its own: the line that names
// it stays one line, the name in quoted form.
TEST(ListingWalk, NamesCannotForgeLines) {
  TempTree tree;
  const std::string forged = "x\n2026-01-01 error: \"forged\" \\ line";
  tree.link(forged + "/again", tree.root());
  ::testing::internal::CaptureStderr();
  auto files = list_shared_files(tree.root(), false);
  std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(files);
  EXPECT_TRUE(files.value().empty());  // no control character is ever downloadable
  EXPECT_EQ(lines_in(errors), 1u) << errors;
  EXPECT_THAT(errors, HasSubstr(quoted_form((tree / forged / "again").native())));
  EXPECT_THAT(errors, HasSubstr(R"(x\n2026-01-01 error: \"forged\" \\ line/again")"));
}

// Lines from elsewhere that hold a raw name are kept to one line as well.
TEST(ListingWalk, EveryErrorLineIsOneLine) {
  ::testing::internal::CaptureStderr();
  print_error_line(kDataTarget, "cannot fetch a\nfake line\r\x1b[2K from \"x\\y\"");
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "cannot fetch a\\nfake line\\r\\u{1b}[2K from \"x\\y\"\n");
}

// Scans that clients start take half of the CPUs the process may use, not of
// the machine's: pinned to two, one.
TEST(ListingWalk, ScanThreadsFollowTheCpusTheProcessMayUse) {
  pid_t child = ::fork();
  if (child == 0) {
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(0, &two);
    CPU_SET(1, &two);
    if (::sched_setaffinity(0, sizeof two, &two) != 0) ::_exit(3);
    ::_exit(usable_cpus() == 2 && request_scan_threads() == 1 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this machine has fewer than two CPUs";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pellora_sync_server
