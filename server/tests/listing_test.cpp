/*
 * Builds real folder trees on disk, scans them, and checks which files are listed, in what order
 * and with what size and time. Simple cases go through listed_paths, which reduces a scan to its
 * paths; set_modified pins a file's time where the expected record depends on it. The link cases
 * are skipped where links cannot be made, and the permission case scans in a forked child. The
 * last value-only cases, on selected roots and the sharing config, touch no disk.
 */
#include "pellora_sync_server/listing.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/listing_walk.hpp"
#include "dos_attributes.hpp"
#include "log_capture.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::TempTree;

std::vector<std::string> listed_paths(const std::filesystem::path& dir, bool allow_linked = false) {
  // EXPECT and not ASSERT, since ASSERT can only return from a void function. A failed scan is
  // recorded here and gives an empty list, so value() is never called on an error.
  auto files = list_shared_files(dir, allow_linked);
  EXPECT_TRUE(files) << files.error().message;
  std::vector<std::string> paths;
  if (files) {
    for (const ListedFile& file : files.value()) paths.push_back(file.path);
  }
  return paths;
}

// Nanoseconds count forward from the seconds, also before 1970: (-1, 500'000'000) is half a second
// before the epoch. A failed ASSERT in here leaves only this helper; the calling test goes on.
void set_modified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
#ifdef _WIN32
  // 100-nanosecond ticks since 1601.
  std::int64_t ticks = (seconds + 11644473600) * 10'000'000 + nanoseconds / 100;
  // FILETIME holds the tick count in two halves: the first cast keeps the low 32 bits, the shift
  // brings down the high ones.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The null pointer leaves the creation time as it is; access and write time are both set, as in
  // the other branch.
  BOOL set = ::SetFileTime(file, nullptr, &time, &time);
  ::CloseHandle(file);
  ASSERT_TRUE(set);
#else
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

TEST(Listing, EmptyOrMissingFolderListsNothing) {
  // No folder to list is a success with no files, not an error: value() is taken without a check.
  EXPECT_TRUE(list_shared_files("", false).value().empty());
  EXPECT_TRUE(list_shared_files("/no/such/folder/anywhere", false).value().empty());
  TempTree tree;
  auto file = tree.file("a.mp3");
  EXPECT_TRUE(list_shared_files(file, false).value().empty());  // not a folder
}

TEST(Listing, DepthFirstInByteOrderOfNames) {
  TempTree tree;
  for (const char* path : {"a.flac", "Rock/a.mp3", "B.flac", "a b/x.mp3", "a/y.mp3", "Rock/Album/01.mp3"}) {
    tree.file(path);
  }
  // Names are compared level by level, not whole paths. "a" sorts before "a b" as its prefix, and
  // "a b" before "a.flac" because a space (0x20) is below a dot (0x2E). Whole paths would put
  // "a/y.mp3" last, as '/' is 0x2F. Capitals come before small letters, so "Album" precedes
  // "a.mp3" within Rock.
  EXPECT_THAT(listed_paths(tree.root()),
              ElementsAre("B.flac", "Rock/Album/01.mp3", "Rock/a.mp3", "a/y.mp3", "a b/x.mp3", "a.flac"));
}

TEST(Listing, LeavesOutHiddenExcludedAndOtherTypes) {
  TempTree tree;
  for (const char* path : {"Rock/Album/.sync/x.mp3", "Rock/.cover.jpg", "desktop.ini", "AlbumArtSmall.jpg",
                           "notes.txt", "cover.JPG", "lyrics.lrc", "marked.mp3", "Shy/visible.mp3"}) {
    tree.file(path);
  }
  tree.folder("Empty.mp3");  // a folder with a syncable-looking name
  // Not every place can store these attributes, so the expected list depends on whether both could
  // be set.
  bool attributes = testing::set_dos_attributes(tree / "marked.mp3", 0x2) &&
                    testing::set_dos_attributes(tree / "Shy", 0x2);
  auto paths = listed_paths(tree.root());
  if (attributes) {
    // The mark takes out the file that carries it, but not the files in a marked folder:
    // Shy/visible.mp3 stays.
    EXPECT_THAT(paths, ElementsAre("Shy/visible.mp3", "cover.JPG", "lyrics.lrc"));
  } else {
    EXPECT_THAT(paths, ElementsAre("Shy/visible.mp3", "cover.JPG", "lyrics.lrc", "marked.mp3"));
  }
}

TEST(Listing, RecordsCarrySizeAndWholeSecondTimes) {
  TempTree tree;
  auto file = tree.file("Rock/Album/01.mp3", "12345");
  set_modified(file, 5, 900'000'000);
  auto files = list_shared_files(tree.root(), false);
  ASSERT_TRUE(files);
  // 5.9 seconds become 5000 milliseconds, not 5900: the fraction is cut off before the conversion.
  // The size is the five bytes of "12345".
  EXPECT_THAT(files.value(), ElementsAre(ListedFile{"Rock/Album/01.mp3", 5, 5000}));
  EXPECT_EQ(listed_files_json(files.value()), R"([{"path":"Rock/Album/01.mp3","size":5,"last_modified":5000}])");
}

TEST(Listing, TimeBefore1970FailsTheWholeListing) {
  TempTree tree;
  tree.file("a.mp3");
  // Half a second before 1970. Rounding toward zero would make this 0 and let it pass as a valid
  // time, so the check has to see the sign before the fraction is dropped.
  set_modified(tree.file("b.mp3"), -1, 500'000'000);
  auto files = list_shared_files(tree.root(), false);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message, "modification time is before 1970-01-01");
  EXPECT_FALSE(make_listed_file(tree.root(), tree / "b.mp3"));
}

TEST(Listing, MakeListedFileNeedsAFileBelowTheFolder) {
  TempTree tree;
  auto file = tree.file("Rock/a.mp3", "xy");
  set_modified(file, 7, 0);
  EXPECT_EQ(make_listed_file(tree.root(), file).value(), (ListedFile{"Rock/a.mp3", 2, 7000}));
  // A trailing slash on the folder must not change the relative path.
  EXPECT_EQ(make_listed_file(path_from_text(path_text(tree.root()) + "/"), file).value().path, "Rock/a.mp3");
  EXPECT_FALSE(make_listed_file(tree / "Pop", file));
  EXPECT_FALSE(make_listed_file(tree.root(), tree / "missing.mp3"));
}

TEST(Listing, LinksInsideOutsideAndTheLinkedFolderException) {
  if (!TempTree::can_link()) GTEST_SKIP() << "symbolic links cannot be made here";
  TempTree tree, outside;
  outside.file("Album/x.mp3");
  tree.file("Rock/a.mp3");
  tree.file("Pop/p.mp3");
  tree.link("Rock/Alias", tree / "Pop");          // leads to a folder inside
  tree.link("Linked", outside.root());            // directly in the shared folder
  tree.link("Rock/Deep", outside.root());         // deeper down
  tree.link("Rock/b.mp3", outside / "Album/x.mp3");
  // A link to a folder inside is listed under the link's own path, so p.mp3 appears twice. The
  // three links that lead outside give nothing.
  EXPECT_THAT(listed_paths(tree.root()), ElementsAre("Pop/p.mp3", "Rock/Alias/p.mp3", "Rock/a.mp3"));
  // Allowing linked folders opens only the link directly in the shared folder; Rock/Deep and
  // Rock/b.mp3 stay out.
  EXPECT_THAT(listed_paths(tree.root(), true),
              ElementsAre("Linked/Album/x.mp3", "Pop/p.mp3", "Rock/Alias/p.mp3", "Rock/a.mp3"));
}

TEST(Listing, FolderLinkBackToAnAncestorIsNotFollowed) {
  if (!TempTree::can_link()) GTEST_SKIP() << "symbolic links cannot be made here";
  TempTree tree;
  tree.file("Rock/a.mp3");
  tree.link("Rock/again", tree.root());
  ::testing::internal::CaptureStderr();
  auto paths = listed_paths(tree.root());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(paths, ElementsAre("Rock/a.mp3"));
  // The reported path has native separators, hence make_preferred; quoted_form applies the same
  // escaping as the log line.
  EXPECT_THAT(err, HasSubstr(quoted_form(path_text((tree / "Rock/again").make_preferred()))));
}

TEST(Listing, ShortcutGivesTheSameAnswersAsThePlainResolution) {
  if (!TempTree::can_link()) GTEST_SKIP() << "symbolic links cannot be made here";
  TempTree tree, outside;
  outside.file("x.mp3");
  outside.file("Album/y.flac");
  tree.file("Rock/a.mp3");
  tree.file("Rock/a.txt");
  tree.file(".dots/real.mp3");
#ifndef _WIN32  // names Windows cannot hold
  tree.file("back\\slash.mp3");
  tree.file("C:drive.mp3");
#endif
  // Here the link's name would pass but its target's does not; the next links lead to a dot
  // folder, outside, and nowhere.
  tree.link("Rock/to-text.mp3", tree / "Rock/a.txt");
  tree.link("Rock/to-dots.mp3", tree / ".dots/real.mp3");
  tree.link("Rock/escape.mp3", outside / "x.mp3");
  tree.link("Rock/broken.mp3", tree / "missing.mp3");
  tree.link("Linked", outside.root());
  tree.link("Alias", tree / "Rock");
  ::testing::internal::CaptureStderr();  // the loop through "via-link" is reported there
  // The list is built before the first round, so "via-link" already exists when tree.root() is
  // scanned, and "Linked" can lead through it back to the tree. With Rock shared, the target of
  // to-dots.mp3 lies outside the shared folder.
  for (const std::filesystem::path& shared : {tree.root(), tree / "Rock", outside.link("via-link", tree.root())}) {
    for (bool allow : {false, true}) {
      SCOPED_TRACE(path_text(shared) + (allow ? " allowing linked folders" : ""));
      testing::LogCapture fast_log;
      auto fast = list_shared_files_with(shared, allow, ResolutionMode::reuse_walk_facts);
      // Copied out before the plain scan starts, so that none of its events can end up among
      // these.
      auto fast_events = fast_log.messages();
      testing::LogCapture plain_log;
      auto plain = list_shared_files_with(shared, allow, ResolutionMode::plain);
      ASSERT_TRUE(fast && plain);
      // Compared unsorted: the files must come in the same order in both modes.
      EXPECT_EQ(fast.value(), plain.value());
      // Top-level folders are walked in parallel, so only the order of events differs.
      auto plain_events = plain_log.messages();
      std::sort(fast_events.begin(), fast_events.end());
      std::sort(plain_events.begin(), plain_events.end());
      EXPECT_EQ(fast_events, plain_events);
      // Two empty listings would agree without proving anything.
      EXPECT_FALSE(fast.value().empty());
    }
  }
  ::testing::internal::GetCapturedStderr();
}

TEST(SelectedRoots, PlainByteForBytePrefix) {
  const std::vector<ListedFile> files = {{"Rock/a.mp3", 1, 0}, {"Rockabilly/b.mp3", 1, 0}, {"Pop/c.mp3", 1, 0},
                                         {"Live/a.mp3", 1, 0}, {"Live/a.mp3.lrc", 1, 0}};
  auto paths = [&](std::vector<std::string> roots) {
    std::vector<std::string> kept;
    for (const ListedFile& file : filter_by_selected_roots(files, roots)) kept.push_back(file.path);
    return kept;
  };
  EXPECT_THAT(paths({"Rock/"}), ElementsAre("Rock/a.mp3"));
  // Without the slash the root is a mere text prefix, so "Rockabilly/" matches too.
  EXPECT_THAT(paths({"Rock"}), ElementsAre("Rock/a.mp3", "Rockabilly/b.mp3"));
  // No roots means no filter, not an empty result.
  EXPECT_EQ(paths({}).size(), files.size());
  EXPECT_THAT(paths({"rock/"}), ElementsAre());
  EXPECT_THAT(paths({"Live/a.mp3"}), ElementsAre("Live/a.mp3", "Live/a.mp3.lrc"));
  // The order is that of the files, not of the roots.
  EXPECT_THAT(paths({"Pop/", "Rock/"}), ElementsAre("Rock/a.mp3", "Pop/c.mp3"));
}

TEST(SharingConfigTest, DefaultsAndSelectedRoots) {
  SharingConfig config = make_sharing_config("/music");
  EXPECT_EQ(config.port, 41324);
  EXPECT_FALSE(config.allow_linked_folders);
  EXPECT_TRUE(config.selected_roots.empty());
  // The second call replaces the earlier roots instead of adding to them.
  config = with_selected_roots(with_selected_roots(config, {"Rock/", "Pop/"}), {"Jazz/"});
  EXPECT_THAT(config.selected_roots, ElementsAre("Jazz/"));
}

#ifndef _WIN32
// File modes do not stop root, so the scan runs in a child process that gives up
// root first; its listing and standard error come back through pipes.
TEST(Listing, UnreadableFolderIsReportedAndSkipped) {
  TempTree tree;
  tree.file("Open/a.mp3");
  // This folder gets mode 0 below, while the root gets 0755 so that the child can still enter it
  // as another user.
  tree.file("Locked/b.mp3");
  tree.file("z.mp3");
  ::chmod((tree / "Locked").c_str(), 0);
  ::chmod(tree.root().c_str(), 0755);
  // Looked up before the fork, because a skip must be reported by the parent.
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && !nobody) GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";

  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], STDERR_FILENO);
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (::geteuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(3);
    auto files = list_shared_files(tree.root(), false);
    // An error message takes the same pipe as the listing, and the exit code tells them apart.
    // Leaving through _exit keeps the child from running the test's destructors and the rest of
    // the suite.
    std::string json = files ? listed_files_json(files.value()) : files.error().message;
    (void)!::write(out[1], json.data(), json.size());
    ::_exit(files ? 0 : 1);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Reads until end of file, which comes only when every write end is closed; that is why the
  // parent closes its own copies first.
  auto read_all = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(fd);
    return text;
  };
  // Read before waitpid, since a child blocked on a full pipe would never exit.
  std::string listing = read_all(out[0]), errors = read_all(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << listing;
  EXPECT_THAT(listing, HasSubstr("\"Open/a.mp3\""));
  EXPECT_THAT(listing, HasSubstr("\"z.mp3\""));
  EXPECT_THAT(listing, ::testing::Not(HasSubstr("b.mp3")));
  EXPECT_THAT(errors, HasSubstr((tree / "Locked").native()));
  EXPECT_THAT(errors, HasSubstr("Permission denied"));
}
#endif

}  // namespace
}  // namespace pellora_sync_server
