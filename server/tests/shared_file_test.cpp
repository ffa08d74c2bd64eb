// The one way to a file of both download routes: the shared folder it is judged
// against, the static rules' folder index, and what each rule set logs.
#include "data/shared_file.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "dos_attributes.hpp"
#include "log_capture.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::LogCapture;
using testing::TempTree;

std::string read_all(const OpenedFile& file) {
  std::string content(file.size, '\0');
  std::error_code error;
  content.resize(read_at(*file.handle, 0, content, error));
  return content;
}

// `where` is told where a file found lies.
LookupOutcome download(const SharedFolder& folder, std::string_view requested, bool linked = false,
                       Waiting waiting = Waiting::allowed, std::filesystem::path* where = nullptr) {
  Result<RequestedFile, Refusal> request = download_request(requested);
  if (!request) return LookupOutcome(Refusal{RefusalKind::rejected, request.error().message, {}});
  return open_shared_file(folder, request.value(), download_policy(linked), waiting, where);
}

LookupOutcome static_file(const SharedFolder& folder, std::vector<std::string> names,
                          std::filesystem::path* where = nullptr) {
  return open_shared_file(folder, RequestedFile{"", std::move(names)}, static_policy(), Waiting::allowed, where);
}

// One held shared folder serves every request of a configuration; a folder
// moved away or replaced at the configured path is not served from any more.
TEST(SharedFile, AHeldSharedFolderFollowsWhatThePathNames) {
  TempTree tree;
  tree.file("Music/a.mp3", "first");
  const SharedFolder shared(tree / "Music");
  std::filesystem::path where;
  auto first = download(shared, "a.mp3", false, Waiting::allowed, &where);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(read_all(first.value()), "first");
  EXPECT_EQ(where, std::filesystem::canonical(tree / "Music/a.mp3"));

  std::filesystem::rename(tree / "Music", tree / "Moved");
  auto gone = download(shared, "a.mp3");
  EXPECT_FALSE(gone.ok());
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "path does not point to a file");

  tree.file("Music/a.mp3", "second");
  auto second = download(shared, "a.mp3");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(read_all(second.value()), "second");

  // The same folder under the path again is served from the held handle.
  std::error_code error;
  auto held = shared.current(error);
  ASSERT_TRUE(held);
  EXPECT_EQ(shared.current(error), held);

  // A link put in the folder's place is followed to where it leads, and the
  // file is named where it lies.
  tree.file("Elsewhere/a.mp3", "third");
  std::filesystem::rename(tree / "Music", tree / "Old");
  tree.link("Music", tree / "Elsewhere");
  auto linked = download(shared, "a.mp3", false, Waiting::allowed, &where);
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(read_all(linked.value()), "third");
  EXPECT_EQ(where, std::filesystem::canonical(tree / "Elsewhere/a.mp3"));
}

TEST(SharedFile, ASharedFolderGivenThroughALinkIsJudgedWhereItLies) {
  TempTree real, tree;
  real.file("Rock/a.mp3", "abc");
  tree.link("Music", real.root());
  for (bool linked : {false, true}) {
    std::filesystem::path where;
    auto through = download(SharedFolder(tree / "Music"), "Rock/a.mp3", linked, Waiting::allowed, &where);
    ASSERT_TRUE(through.ok());
    EXPECT_EQ(where, std::filesystem::canonical(real / "Rock/a.mp3"));
    EXPECT_EQ(read_all(through.value()), "abc");
  }
}

// A file replaced after it was opened is still the file that was judged.
TEST(SharedFile, TheOpenFileIsTheOneJudged) {
  TempTree tree, outside;
  tree.file("Album/a.mp3", "music");
  outside.file("secret.mp3", "secret");
  auto opened = download(SharedFolder(tree.root()), "Album/a.mp3");
  ASSERT_TRUE(opened.ok());
  std::filesystem::remove(tree / "Album/a.mp3");
  std::filesystem::create_symlink(outside / "secret.mp3", tree / "Album/a.mp3");
  EXPECT_EQ(read_all(opened.value()), "music");
  EXPECT_FALSE(download(SharedFolder(tree.root()), "Album/a.mp3").ok());
}

TEST(SharedFile, TheStaticRulesAnswerAFolderWithItsIndex) {
  TempTree tree, outside;
  tree.file("site/index.html", "<p>hi</p>");
  tree.file("hidden/index.html", "<p>hidden</p>");
  tree.folder("empty");
  tree.folder("nested/index.html");
  outside.file("index.html", "outside");
  tree.link("linked", outside.root());
  const SharedFolder shared(tree.root());
  std::filesystem::path where;
  auto site = static_file(shared, {"site"}, &where);
  ASSERT_TRUE(site.ok());
  EXPECT_EQ(read_all(site.value()), "<p>hi</p>");
  EXPECT_EQ(where.filename(), "index.html");
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"empty"}, {"nested"}, {"linked"}, {}, {"missing"}}) {
    LookupOutcome none = static_file(shared, names);
    EXPECT_FALSE(none.ok()) << (names.empty() ? "" : names[0]);
    ASSERT_FALSE(none.ok());
    EXPECT_FALSE(none.error().error && none.error().error != std::errc::no_such_file_or_directory)
        << none.error().error.message();
  }
}

TEST(SharedFile, OnlyTheDownloadRulesWriteTheResolutionsEvents) {
  TempTree tree;
  tree.file("a.mp3", "abc");
  const SharedFolder shared(tree.root());
  {
    LogCapture capture;
    ASSERT_TRUE(static_file(shared, {"a.mp3"}).ok());
    EXPECT_TRUE(capture.messages().empty());
  }
  LogCapture capture;
  ASSERT_TRUE(download(shared, "a.mp3").ok());
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                    "resolving path: \"a.mp3\"",
                                    "resolved ok: " + quoted_form(path_text(std::filesystem::canonical(tree / "a.mp3"))),
                                }));
}

// An open that may not wait (the network thread's) answers from the caches
// exactly what the blocking open answers, or hands over before judging anything
// past the names: a link on the way, or a name the caches do not hold.
TEST(SharedFile, AnOpenThatMayNotWaitAnswersLikeTheBlockingOneOrHandsOver) {
  TempTree tree, outside;
  for (const char* file : {"Rock/a.mp3", "notes.txt", ".hidden/a.mp3", "Rock/.cover.jpg", "marked.mp3"}) {
    tree.file(file, "bytes");
  }
  outside.file("secret.mp3", "secret");
  tree.link("out.mp3", outside / "secret.mp3");
  tree.link("outdir", outside.root());
  tree.link("in.mp3", tree / "Rock/a.mp3");
  const bool marked = testing::set_dos_attributes(tree / "marked.mp3", 0x2);
  struct Row {
    const char* requested;
    bool served;
    bool hands_over;  // to the blocking pool, even with every name cached
  };
  const Row rows[] = {
      {"Rock/a.mp3", true, false},     {"notes.txt", false, false},    {".hidden/a.mp3", false, false},
      {"Rock/.cover.jpg", false, false}, {"marked.mp3", !marked, false}, {"out.mp3", false, true},
      {"outdir/secret.mp3", false, true}, {"in.mp3", true, true},
  };
  const SharedFolder shared(tree.root());
  // The blocking open first: it leaves every name on the way in the caches.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.requested);
    std::filesystem::path blocking_where, cached_where;
    LookupOutcome blocking = download(shared, row.requested, false, Waiting::allowed, &blocking_where);
    EXPECT_EQ(blocking.ok(), row.served);
    EXPECT_FALSE(would_wait(blocking));
    LogCapture capture;
    LookupOutcome cached = download(shared, row.requested, false, Waiting::refused, &cached_where);
    EXPECT_EQ(would_wait(cached), row.hands_over);
    if (row.hands_over) {
      EXPECT_FALSE(cached.ok());
      EXPECT_EQ(capture.messages(), std::vector<std::string>{"resolving path: " + quoted_form(row.requested)});
      continue;
    }
    ASSERT_EQ(cached.ok(), row.served);
    if (cached.ok()) {
      EXPECT_EQ(read_all(cached.value()), "bytes");
      EXPECT_EQ(cached_where, blocking_where);
    } else {
      EXPECT_EQ(cached.error().message, blocking.error().message);
    }
  }
}

// A name the caches do not hold hands over, and the blocking open then serves it.
TEST(SharedFile, AnOpenThatMayNotWaitHandsOverOnACacheMiss) {
  TempTree tree;
  tree.file("Rock/a.mp3", "bytes");
  const SharedFolder shared(tree.root());
  pretend_cache_misses(true);
  LookupOutcome cached = download(shared, "Rock/a.mp3", false, Waiting::refused);
  pretend_cache_misses(false);
  EXPECT_TRUE(would_wait(cached));
  EXPECT_FALSE(cached.ok());
  LookupOutcome blocking = download(shared, "Rock/a.mp3");
  ASSERT_TRUE(blocking.ok());
  EXPECT_EQ(read_all(blocking.value()), "bytes");
}

}  // namespace
}  // namespace pellora_sync_server
