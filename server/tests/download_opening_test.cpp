// Opening a download: the path without links agrees with the plain resolution in
// every answer and log event, and a file swapped after the resolution is never
// served.
#include "data/download_opening.hpp"

#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "pellora_sync_server/download_path.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::LogCapture;
using testing::LogEvent;
using testing::TempTree;

// The buffer starts at the size recorded at the opening and is then cut to the count read_at
// returns, so a short read gives a shorter string instead of one padded with null bytes. The error
// code is dropped, since callers compare the content only.
std::string read_all(const OpenedFile& file) {
  std::string content(file.size, '\0');
  std::error_code error;
  content.resize(read_at(*file.handle, 0, content, error));
  return content;
}

// What a caller learns: the rejection message or the file path, and the events.
struct Outcome {
  // The "rejected: " prefix keeps a refusal apart from a path, so one string comparison covers
  // both kinds of answer.
  std::string answer;
  std::vector<LogEvent> events;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// gtest prints both outcomes through this operator when a comparison fails. It shows the event
// messages only, not their target or level.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.answer << " |";
  for (const LogEvent& event : outcome.events) out << " [" << event.message << "]";
  return out;
}

// The reference side of the comparison. The capture has to exist before the call, or the events of
// the resolution would be missed.
Outcome plain(const TempTree& tree, const std::string& requested, bool linked) {
  LogCapture capture;
  auto resolved = resolve_download_path(tree.root(), requested, linked);
  return {resolved ? path_text(resolved.value()) : "rejected: " + resolved.error().message, capture.events()};
}

// Tests the rejection and not whether a file was opened: a download that resolved but failed to
// open still answers with its path here.
Outcome opened(const TempTree& tree, const std::string& requested, bool linked) {
  LogCapture capture;
  OpenedDownload download = open_download(tree.root(), requested, linked);
  return {download.rejection ? "rejected: " + download.rejection->message : path_text(download.file),
          capture.events()};
}

// Whether the opening without links answered on its own.
bool answered_without_links(const TempTree& tree, const std::string& requested) {
  // A request that joined_download_path refuses counts as not answered, and the && keeps value()
  // from being read in that case. An answer may also be a refusal: Rock/notes.txt is expected to
  // be answered without links although it is not syncable.
  auto joined = joined_download_path(tree.root(), requested);
  return joined && open_unlinked(tree.root(), joined.value()).has_value();
}

struct TreeCase {
  std::string requested;
  bool answered_without_links;  // no link on the way and the name exists
};

// Runs each case with linked folders refused and allowed. The opening without links takes no such
// flag, so one expected value per case serves both rounds.
void expect_same_as_plain(const TempTree& tree, const std::vector<TreeCase>& cases) {
  for (bool linked : {false, true}) {
    for (const TreeCase& c : cases) {
      SCOPED_TRACE(c.requested + (linked ? " (linked folders allowed)" : ""));
      EXPECT_EQ(opened(tree, c.requested, linked), plain(tree, c.requested, linked));
      EXPECT_EQ(answered_without_links(tree, c.requested), c.answered_without_links);
    }
  }
}

TEST(DownloadOpening, AgreesWithThePlainResolutionWithoutLinks) {
  TempTree tree;
  tree.file("Rock/a.mp3", "abc");
  tree.file("Rock/notes.txt");
  tree.file("Rock/desktop.ini");
  tree.file("b.flac");
  tree.file(".hidden/a.mp3");
  tree.folder("Folder.mp3");
  auto marked = tree.file("Rock/marked.mp3");
  // Length 3 stores "0x2" without its terminating null. The call fails on file systems without
  // user extended attributes, and the marked file is then left out of the cases below.
  bool attribute_set = ::setxattr(marked.c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
  // The last request needs its explicit length: 14 characters, a null and ".mp3" make 19, while a
  // plain C string would end at "Rock/notes.txt". It must be refused although its end looks like a
  // music file.
  std::vector<TreeCase> cases = {
      {"Rock/a.mp3", true},      {"Rock\\a.mp3", true},   {"Rock//./a.mp3/", true}, {"b.flac", true},
      {"Rock/notes.txt", true},  {"Rock/desktop.ini", true}, {"Folder.mp3", true},  {"Rock/missing.mp3", false},
      {"", false},               {".hidden/a.mp3", false}, {"../b.flac", false},    {"/b.flac", false},
      {std::string("Rock/notes.txt\0.mp3", 19), false},
  };
  if (attribute_set) cases.push_back({"Rock/marked.mp3", true});
  expect_same_as_plain(tree, cases);
}

TEST(DownloadOpening, AgreesWithThePlainResolutionWithLinks) {
  // Apart from Rock/a.mp3, each request below meets a link on its way, so the opening without
  // links must give no answer and the full resolution decides. Whether that ends in a file or a
  // refusal, both sides must say the same.
  TempTree tree;
  TempTree outside;
  tree.file("Rock/a.mp3", "abc");
  tree.file("Rock/a.txt");
  tree.file(".dots/real.mp3");
  outside.file("x.mp3", "outside");
  outside.file("Album/y.mp3", "outside");
  tree.link("Rock/to-text.mp3", tree / "Rock/a.txt");
  tree.link("Rock/to-dot-folder.mp3", tree / ".dots/real.mp3");
  // A relative target counts from the folder that holds the link, so this one names Rock/a.mp3.
  tree.link("Rock/inside.mp3", "a.mp3");
  tree.link("Rock/escape.mp3", outside / "x.mp3");
  tree.link("Rock/broken.mp3", tree / "Rock/none.mp3");
  // The same outside folder is linked at the top and one level down, because the flag for linked
  // folders treats the two places differently.
  tree.link("Linked", outside.root());
  tree.link("Rock/Linked", outside.root());
  tree.link("Same", tree / "Rock");
  expect_same_as_plain(tree, {
                                 {"Rock/a.mp3", true},
                                 {"Rock/to-text.mp3", false},
                                 {"Rock/to-dot-folder.mp3", false},
                                 {"Rock/inside.mp3", false},
                                 {"Rock/escape.mp3", false},
                                 {"Rock/broken.mp3", false},
                                 {"Linked/x.mp3", false},
                                 {"Linked/Album/y.mp3", false},
                                 {"Rock/Linked/x.mp3", false},
                                 {"Same/a.mp3", false},
                             });
}

TEST(DownloadOpening, AgreesWhenTheSharedFolderIsALink) {
  TempTree real;
  real.file("Rock/a.mp3", "abc");
  TempTree tree;
  tree.link("Music", real.root());
  for (bool linked : {false, true}) EXPECT_EQ(opened(tree, "Music/Rock/a.mp3", linked), plain(tree, "Music/Rock/a.mp3", linked));
  // The shared folder itself given through a link: both sides canonicalise it.
  auto through = open_download(tree / "Music", "Rock/a.mp3", false);
  ASSERT_TRUE(through.opened);
  // The answer names the file under its real folder, not under the link the shared folder was
  // given by.
  EXPECT_EQ(through.file, std::filesystem::canonical(real / "Rock/a.mp3"));
  EXPECT_EQ(read_all(*through.opened), "abc");
}

// One held shared folder serves every request of a configuration; a folder
// moved away or replaced at the configured path is not served from any more.
TEST(DownloadOpening, AHeldSharedFolderFollowsWhatThePathNames) {
  TempTree tree;
  tree.file("Music/a.mp3", "first");
  // This one object serves all the openings below, so only what stands at the configured path
  // changes between them.
  const SharedFolder shared(tree / "Music");
  auto first = open_download(shared, "a.mp3", false);
  ASSERT_TRUE(first.opened);
  EXPECT_EQ(read_all(*first.opened), "first");
  EXPECT_EQ(first.file, std::filesystem::canonical(tree / "Music/a.mp3"));

  // An open folder handle outlives a rename on Linux and would still reach a.mp3. The refusal
  // below therefore depends on looking at the path again and not only at the handle.
  std::filesystem::rename(tree / "Music", tree / "Moved");
  auto gone = open_download(shared, "a.mp3", false);
  EXPECT_FALSE(gone.opened);
  ASSERT_TRUE(gone.rejection);
  EXPECT_EQ(gone.rejection->message, "path does not point to a file");

  // Creates a new Music folder at the old path. Reading "second" shows that the replacement is
  // picked up without making a new SharedFolder.
  tree.file("Music/a.mp3", "second");
  auto second = open_download(shared, "a.mp3", false);
  ASSERT_TRUE(second.opened);
  EXPECT_EQ(read_all(*second.opened), "second");

  // The same folder under the path again is served from the held handle.
  std::error_code error;
  auto held = shared.current(error);
  ASSERT_TRUE(held);
  EXPECT_EQ(shared.current(error), held);
}

// The old file has to go first, since create_symlink fails on a name that exists. Both calls throw
// on failure, so a swap that did not happen cannot pass unnoticed.
void replace_with_link(const std::filesystem::path& path, const std::filesystem::path& target) {
  std::filesystem::remove(path);
  std::filesystem::create_symlink(target, path);
}

struct SwapCase {
  std::string name;
  // Run by open_download once the path is resolved and before the file is opened.
  std::function<void(const TempTree& outside)> swap;
  bool served;
};

TEST(DownloadOpening, NeverServesAFileSwappedAfterTheResolution) {
  const std::vector<SwapCase> cases = {
      {"nothing swapped", [](const TempTree&) {}, true},
      {"the file becomes a link",
       [](const TempTree& outside) { replace_with_link(outside / "Album/a.mp3", outside / "secret.mp3"); }, false},
      {"another file moved in its place",
       [](const TempTree& outside) {
         // The rename replaces a.mp3 in one step and leaves an ordinary file with no link anywhere
         // new, so refusing links alone would not catch this case.
         std::filesystem::rename(outside / "secret.mp3", outside / "Album/a.mp3");
       },
       false},
      {"a folder on the way becomes a link",
       [](const TempTree& outside) {
         // Album must be moved away before a link can take its name. At the end a.mp3 is an
         // ordinary file, and only the folder above it is a link.
         std::filesystem::rename(outside / "Album", outside / "Old");
         std::filesystem::create_directories(outside / "Other");
         std::filesystem::copy_file(outside / "secret.mp3", outside / "Other/a.mp3");
         std::filesystem::create_directory_symlink(outside / "Other", outside / "Album");
       },
       false},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    TempTree outside;
    outside.file("Album/a.mp3", "music");
    outside.file("secret.mp3", "secret");
    tree.link("Linked", outside.root());
    // Shows that the swap really ran; without it, the cases that expect nothing to be served could
    // pass for some other reason.
    bool swapped = false;
    // The request goes through a linked top folder with the flag on, so it needs the full
    // resolution, and the swap falls between that and the opening.
    OpenedDownload download = open_download(tree.root(), "Linked/Album/a.mp3", true, [&] {
      swapped = true;
      c.swap(outside);
    });
    EXPECT_TRUE(swapped);
    // The path was valid when it was resolved, so a swap is no rejection. It shows as a missing
    // file together with a filled open_error.
    EXPECT_FALSE(download.rejection);
    EXPECT_EQ(download.opened.has_value(), c.served);
    if (download.opened) {
      EXPECT_EQ(read_all(*download.opened), "music");
    } else {
      EXPECT_FALSE(download.open_error.empty());
    }
  }
}

}  // namespace
}  // namespace pellora_sync_server
