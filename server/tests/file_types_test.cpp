/*
 * Checks how a file's name alone decides its content type and whether it may be synced, and how
 * hiding is recognised by a leading dot or by the DOS hidden attribute. The name checks are tables
 * run through the tested functions and need nothing on disk. The attribute tests build a temporary
 * tree instead, and skip where the file system keeps no such attributes or links cannot be made.
 */
#include "pellora_sync_server/file_types.hpp"

#include <gtest/gtest.h>

#include "dos_attributes.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

struct TypeCase {
  const char* path;
  const char* content_type;  // nullptr: none
  bool syncable;
};

// Type and syncable are checked apart, since a name can have the first without the second:
// .hidden.mp3 is audio/mpeg yet not syncable. Only the last extension counts, in either letter
// case, so album.tar.flac is FLAC while track.flac.part has no type.
TEST(FileTypes, ContentTypeAndSyncableByName) {
  const TypeCase cases[] = {
      {"Track 01.MP3", "audio/mpeg", true},
      {"Cover.JPEG", "image/jpeg", true},
      {"song.Lrc", "text/plain; charset=utf-8", true},
      {"a.flac", "audio/flac", true},
      {"a.opus", "audio/opus", true},
      {"a.ogg", "audio/ogg", true},
      {"a.wav", "audio/wav", true},
      {"a.m4a", "audio/mp4", true},
      {"a.png", "image/png", true},
      {"a.webp", "image/webp", true},
      {"album.tar.flac", "audio/flac", true},
      {"track.flac.part", nullptr, false},
      {"track.flac.", nullptr, false},
      {".mp3", nullptr, false},
      {".hidden.mp3", "audio/mpeg", false},
      {"Desktop.ini", nullptr, false},
      {"DESKTOP.INI", nullptr, false},
      {"AlbumArtSmall.jpg", "image/jpeg", false},
      {"albumartsmall (1).png", "image/png", false},
      {"AlbumArt_{AB12}_Large.jpg", "image/jpeg", false},
      {"AlbumArt.jpg", "image/jpeg", true},
      {"AlbumArt_Small.jpg", "image/jpeg", true},
      {"folder.jpg", "image/jpeg", true},
      {"track.aac", nullptr, false},
      {"book.m4b", nullptr, false},
      {"cover.gif", nullptr, false},
      {"notes.txt", nullptr, false},
      {"track", nullptr, false},
      {"Rock\\Album\\01.mp3", "audio/mpeg", true},
      {"Rock/Album/01.mp3/", "audio/mpeg", true},
      {"Rock/..", nullptr, false},
      {"C:", nullptr, false},
      {"/", nullptr, false},
      {"a.\xFF", nullptr, false},
      {"\xFF.mp3", "audio/mpeg", true},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.path);
    auto type = content_type_for(c.path);
    // Tested before use because a string_view cannot be built from a null pointer.
    if (c.content_type) {
      EXPECT_EQ(type, std::optional<std::string_view>(c.content_type));
    } else {
      EXPECT_FALSE(type.has_value());
    }
    EXPECT_EQ(is_syncable_file(c.path), c.syncable);
  }
}

// A component is hidden when it starts with a dot but is not . or .. itself, so ..foo counts. Both
// slashes separate components.
TEST(FileTypes, HiddenComponent) {
  const std::pair<const char*, bool> cases[] = {
      {"Rock/.stfolder/a.mp3", true}, {"..foo/a.mp3", true}, {"Rock\\.cover.jpg", true},
      {"a/../b.mp3", false},          {"./a.mp3", false},    {"Rock/Album/a.mp3", false},
      {"\\\\server\\.share\\a.mp3", false},  // a prefix is not a name
  };
  for (auto [path, hidden] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(has_hidden_component(path), hidden);
  }
}

TEST(FileTypes, HiddenAttributeFromDosAttributeWord) {
  testing::TempTree tree;
  auto plain = tree.file("plain.mp3");
  auto hidden = tree.file("hidden.mp3");
  auto archive_only = tree.file("archive.mp3");
  // 0x22 is archive (0x20) plus hidden (0x2); the archive-only file shows that a nonzero attribute
  // word is not enough.
  if (!testing::set_dos_attributes(hidden, 0x22)) GTEST_SKIP() << "this file system keeps no DOS attributes";
  ASSERT_TRUE(testing::set_dos_attributes(archive_only, 0x20));
  EXPECT_TRUE(has_hidden_attribute(hidden));
  EXPECT_FALSE(has_hidden_attribute(archive_only));
  EXPECT_FALSE(has_hidden_attribute(plain));
  // A missing file reads as not hidden.
  EXPECT_FALSE(has_hidden_attribute(tree / "missing.mp3"));
}

TEST(FileTypes, HiddenAttributeFollowsLinks) {
  if (!testing::TempTree::can_link()) GTEST_SKIP() << "symbolic links cannot be made here";
  testing::TempTree tree;
  auto hidden = tree.file("hidden.mp3");
  auto link = tree.link("link.mp3", hidden);
  if (!testing::set_dos_attributes(hidden, 0x22)) GTEST_SKIP() << "this file system keeps no DOS attributes";
  // Only the target was marked, so a true answer here means the link was followed.
  EXPECT_TRUE(has_hidden_attribute(link));
}

}  // namespace
}  // namespace pellora_sync_server
