/*
 * Checks how a requested path turns into the canonical path of a file to serve, or into a refusal
 * with its message and log events. The fixture builds two separate folder trees for each test, one
 * shared and one outside, with links between them, and sends requests through resolve(), which
 * refuses linked folders unless a test allows them. Tests that look at the log create their
 * LogCapture before resolving, as it has to be in place when the events are written. The tests at
 * the end work without the fixture and cover a sibling folder with a similar name and the quoting
 * used in log events.
 */
#include "pellora_sync_server/download_path.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dos_attributes.hpp"
#include "log_capture.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using ::testing::ElementsAre;
using testing::LogCapture;
using testing::TempTree;

// gtest builds a new fixture for each test, so a file that one test adds or marks is not there for
// the next.
class DownloadPath : public ::testing::Test {
 protected:
  DownloadPath() {
    tree.file("Rock/a.mp3", "abc");
    tree.file("Rock/notes.txt");
    tree.file("Rock/desktop.ini");
    tree.file("Rock/AlbumArtSmall.jpg");
    tree.file("Rock/a.txt");
    tree.file(".hidden/a.mp3");
    tree.file("Rock/.cover.jpg");
    tree.file(".dots/real.mp3");
    // The link's own name looks syncable and only its target does not, so a check of the requested
    // name alone would let it through.
    tree.link("Rock/to-text.mp3", tree / "Rock/a.txt");
    tree.link("Rock/to-dot-folder.mp3", tree / ".dots/real.mp3");
    tree.file("a.mp3");
    outside.file("x.mp3", "outside");
    tree.link("Rock/escape.mp3", outside / "x.mp3");
    tree.link("Linked", outside.root());
    // The same target as Linked, but one level down, where allowing linked folders must not help.
    tree.link("Rock/Linked", outside.root());
  }

  Result<std::filesystem::path> resolve(std::string_view requested, bool allow_linked = false) {
    return resolve_download_path(tree.root(), requested, allow_linked);
  }

  TempTree tree;
  TempTree outside;
};

TEST_F(DownloadPath, AcceptsEquivalentSpellingsOfOneFile) {
  // The resolution returns canonical paths, so the expected value is made canonical too; the
  // temporary folder may itself lie behind a link.
  auto expected = std::filesystem::canonical(tree / "Rock/a.mp3");
  // A "." in the middle is dropped, whereas a leading one, as in "./Rock/a.mp3", is refused in the
  // table below.
  for (const char* requested : {"Rock/a.mp3", "Rock\\a.mp3", "Rock//a.mp3", "Rock/a.mp3/", "Rock/./a.mp3"}) {
    SCOPED_TRACE(requested);
    auto resolved = resolve(requested);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved.value(), expected);
  }
}

struct RejectCase {
  const char* requested;
  const char* message;
  std::string log;  // the rejection event; "" where it names a tree path (checked separately)
};

TEST_F(DownloadPath, RejectsWithReasonAndLogEvent) {
  // "../.x/a.mp3" breaks two rules and gets the hidden message, so that check comes before the one
  // for relative children. The ".." alone does not count as hidden: "../a.mp3" gets the other
  // message. Drive and share prefixes are recognised on every platform, and a leading slash is
  // logged as a backslash.
  const RejectCase cases[] = {
      {"", "path cannot be empty", "rejected: path is empty"},
      {"./Rock/a.mp3", "path must be a relative child of the shared directory",
       "rejected: non-normal path component \".\" in \"./Rock/a.mp3\""},
      {"Rock/../a.mp3", "path must be a relative child of the shared directory",
       "rejected: non-normal path component \"..\" in \"Rock/../a.mp3\""},
      {"../a.mp3", "path must be a relative child of the shared directory",
       "rejected: non-normal path component \"..\" in \"../a.mp3\""},
      {"/Rock/a.mp3", "path must be a relative child of the shared directory",
       "rejected: non-normal path component \"\\\\\" in \"/Rock/a.mp3\""},
      {"C:/Music/a.mp3", "path must be a relative child of the shared directory",
       "rejected: non-normal path component \"C:\" in \"C:/Music/a.mp3\""},
      {"C:a.mp3", "path must be a relative child of the shared directory",
       "rejected: non-normal path component \"C:\" in \"C:a.mp3\""},
      {"\\\\srv\\share\\a.mp3", "path must be a relative child of the shared directory",
       "rejected: non-normal path component \"\\\\\\\\srv\\\\share\" in \"\\\\\\\\srv\\\\share\\\\a.mp3\""},
      {".hidden/a.mp3", "hidden paths are not syncable", "rejected: path has hidden component: \".hidden/a.mp3\""},
      {"Rock/.cover.jpg", "hidden paths are not syncable", "rejected: path has hidden component: \"Rock/.cover.jpg\""},
      {"../.x/a.mp3", "hidden paths are not syncable", "rejected: path has hidden component: \"../.x/a.mp3\""},
      {"Rock", "path does not point to a file", ""},
      {"Rock/missing.mp3", "path does not point to a file", ""},
      {"Rock/notes.txt", "path is not syncable", ""},
      {"Rock/desktop.ini", "path is not syncable", ""},
      {"Rock/AlbumArtSmall.jpg", "path is not syncable", ""},
      {"Rock/to-text.mp3", "path is not syncable", ""},
      {"Rock/escape.mp3", "path must stay inside the shared directory", ""},
      {"Linked/x.mp3", "path must stay inside the shared directory", ""},
      {"Rock/Linked/x.mp3", "path must stay inside the shared directory", ""},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.requested);
    LogCapture capture;
    auto resolved = resolve(c.requested);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, c.message);
    auto messages = capture.messages();
    // One event for the request and one for its outcome. The ASSERT also guards the indexing
    // below.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "resolving path: " + quoted_form(c.requested));
    // Events that name a path in the temporary tree cannot stand in a fixed table; the next test
    // builds them at run time.
    if (!c.log.empty()) {
      EXPECT_EQ(messages[1], c.log);
    }
  }
}

TEST_F(DownloadPath, LogEventsNameTheFilesInQuotedForm) {
  // The log uses two forms of the folder. Refusals made before links are followed name the path
  // below the folder as it was given, while later ones, and the success event, name the canonical
  // path.
  const std::string root = std::filesystem::canonical(tree.root()).native();
  const std::string shared = tree.root().native();
  const std::pair<const char*, std::string> cases[] = {
      {"Rock/missing.mp3", "rejected: not a file on disk: \"" + shared + "/Rock/missing.mp3\""},
      {"Rock/notes.txt", "rejected: not a syncable file type: \"" + shared + "/Rock/notes.txt\""},
      {"Rock/to-text.mp3", "rejected: canonical path not syncable: \"" + root + "/Rock/a.txt\""},
      {"Rock/escape.mp3", "rejected: canonical path \"" + std::filesystem::canonical(outside / "x.mp3").native() +
                              "\" escapes shared dir \"" + root + "\""},
      {"Rock/a.mp3", "resolved ok: \"" + root + "/Rock/a.mp3\""},
  };
  for (const auto& [requested, event] : cases) {
    SCOPED_TRACE(requested);
    LogCapture capture;
    // The result is ignored on purpose: refused and accepted requests are both in the table, and
    // only the events matter here.
    resolve(requested);
    auto events = capture.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].message, event);
    EXPECT_EQ(events[1].target, "pellora_sync_server::data");
    // Refusals are logged at debug level just like successes.
    EXPECT_EQ(events[1].level, spdlog::level::debug);
  }
}

TEST_F(DownloadPath, CanonicalFolderNamesAreNotTestedAgain) {
  // The target lies in .dots, which would be refused as hidden if the request named it. Names that
  // only appear after following a link are not held to that rule, though the file type still is,
  // as to-text.mp3 shows.
  auto resolved = resolve("Rock/to-dot-folder.mp3");
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved.value(), std::filesystem::canonical(tree / ".dots/real.mp3"));
}

TEST_F(DownloadPath, LinkedTopFolderOpensOnlyWithTheFlagAndOnlyAtTheTop) {
  auto resolved = resolve("Linked/x.mp3", true);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved.value(), std::filesystem::canonical(outside / "x.mp3"));
  // With the flag on, these two still fail: one link is a folder below the top, the other a single
  // file inside an ordinary folder.
  EXPECT_EQ(resolve("Rock/Linked/x.mp3", true).error().message, "path must stay inside the shared directory");
  EXPECT_EQ(resolve("Rock/escape.mp3", true).error().message, "path must stay inside the shared directory");
  // Takes the whole request but judges its first component, so Rock/Linked/x.mp3 gives false
  // although a link comes later.
  EXPECT_TRUE(is_linked_top_folder(tree.root(), "Linked/x.mp3"));
  EXPECT_FALSE(is_linked_top_folder(tree.root(), "Rock/Linked/x.mp3"));
  EXPECT_FALSE(is_linked_top_folder(tree.root(), "../Linked"));
}

TEST_F(DownloadPath, HiddenAttributeRejects) {
  auto file = tree.file("Rock/marked.mp3");
  // Skips instead of failing, because without the attribute the file is an ordinary one and would
  // rightly be accepted.
  if (!testing::set_dos_attributes(file, 0x2)) GTEST_SKIP() << "this file system keeps no DOS attributes";
  EXPECT_EQ(resolve("Rock/marked.mp3").error().message, "hidden paths are not syncable");
}

TEST_F(DownloadPath, SharedFolderGivenThroughALinkNeedsNoException) {
  TempTree elsewhere;
  auto via_link = elsewhere.link("music", tree.root());
  // The flag stays off: it concerns links inside the shared folder, not the way to the folder
  // itself.
  auto resolved = resolve_download_path(via_link, "Rock/a.mp3", false);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved.value(), std::filesystem::canonical(tree / "Rock/a.mp3"));
}

TEST(DownloadPathPrefix, SiblingWithLongerNameIsOutside) {
  TempTree tree;
  tree.file("Music2/a.mp3");
  tree.folder("Music");
  // The target's path, ending in Music2/a.mp3, begins with the text of the shared folder's path,
  // ending in Music. Comparing plain text would take it as inside; the comparison has to go by
  // whole components.
  tree.link("Music/a.mp3", tree / "Music2/a.mp3");
  EXPECT_EQ(resolve_download_path(tree / "Music", "a.mp3", false).error().message,
            "path must stay inside the shared directory");
}

TEST(QuotedForm, EscapesQuotesBackslashesAndControls) {
  // The input is C:\Music\"a".mp3. Each backslash is doubled, each inner quote gets a backslash,
  // and the whole is put in quotes.
  EXPECT_EQ(quoted_form("C:\\Music\\\"a\".mp3"), "\"C:\\\\Music\\\\\\\"a\\\".mp3\"");
  // Newline and tab have short forms, while other control characters are written by their
  // hexadecimal code, here 1.
  EXPECT_EQ(quoted_form("a\nb\tc\x01"), "\"a\\nb\\tc\\u{1}\"");
}

}  // namespace
}  // namespace pellora_sync_server
