// What only Windows has: drive and network prefixes in requested paths, the
// extended-length canonical form, names as stored on disk, the hidden attribute
// word, UTF-16 names, and download handles that let other programs go on.
#ifdef _WIN32
#include <windows.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/file_system.hpp"
#include "dos_attributes.hpp"
#include "log_capture.hpp"
#include "pellora_sync_server/download_path.hpp"
#include "pellora_sync_server/file_types.hpp"
#include "pellora_sync_server/listing.hpp"
#include "data/download_opening.hpp"
#include "data/file_handle.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::TempTree;

const char* const kMusica = "M\xC3\xBAsica";  // "Música"

std::filesystem::path canonical_or_fail(const std::filesystem::path& path) {
  auto canonical = canonical_path(path);
  EXPECT_TRUE(canonical) << (canonical ? "" : canonical.error().message);
  return canonical ? canonical.value() : std::filesystem::path();
}

class WindowsDownloadPath : public ::testing::Test {
 protected:
  WindowsDownloadPath() {
    tree.file("Rock/a.mp3", "abc");
    tree.file("Rock/marked.mp3");
  }
  TempTree tree;
};

TEST_F(WindowsDownloadPath, EquivalentSpellingsGiveTheExtendedLengthFormWithNamesAsOnDisk) {
  std::filesystem::path expected = canonical_or_fail(tree / "Rock/a.mp3");
  EXPECT_THAT(path_text(expected), StartsWith("\\\\?\\"));
  EXPECT_EQ(path_text(expected.filename()), "a.mp3");
  for (const char* requested : {"Rock/a.mp3", "Rock\\a.mp3", "Rock//a.mp3", "Rock/a.mp3/", "Rock\\.\\a.mp3", "rock/A.MP3"}) {
    SCOPED_TRACE(requested);
    auto resolved = resolve_download_path(tree.root(), requested, false);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved.value(), expected);
  }
}

TEST_F(WindowsDownloadPath, DriveNetworkAndDevicePrefixesAreRejectedByTheirText) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:/Music/a.mp3", "\"C:\""},
      {"c:\\Rock\\a.mp3", "\"c:\""},
      {"C:a.mp3", "\"C:\""},
      {"\\\\srv\\share\\a.mp3", "\"\\\\\\\\srv\\\\share\""},
      {"//srv/share/Rock/a.mp3", "\"//srv/share\""},
      {"\\\\?\\C:\\Rock\\a.mp3", "\"\\\\\\\\?\\\\C:\""},
      {"\\\\.\\COM1", "\"\\\\\\\\.\\\\COM1\""},
      {"\\Rock\\a.mp3", "\"\\\\\""},
  };
  for (const auto& [requested, component] : cases) {
    SCOPED_TRACE(requested);
    testing::LogCapture capture;
    auto resolved = resolve_download_path(tree.root(), requested, false);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, "path must be a relative child of the shared directory");
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1],
              std::string("rejected: non-normal path component ") + component + " in " + quoted_form(requested));
  }
}

TEST_F(WindowsDownloadPath, TheHiddenAttributeRejectsAndIsLeftOutOfTheListing) {
  ASSERT_TRUE(testing::set_dos_attributes(tree / "Rock/marked.mp3", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(has_hidden_attribute(tree / "Rock/marked.mp3"));
  EXPECT_EQ(resolve_download_path(tree.root(), "Rock/marked.mp3", false).error().message,
            "hidden paths are not syncable");
  auto files = list_shared_files(tree.root(), false);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files.value().size(), 1u);
  EXPECT_EQ(files.value()[0].path, "Rock/a.mp3");
}

TEST(WindowsNames, ALibraryUnderANonAsciiFolderListsAndResolves) {
  TempTree tree;
  const std::string album = std::string(kMusica) + "/\xC3\x81lbum/can\xC3\xA7\xC3\xA3o \xE2\x82\xAC.flac";
  std::filesystem::path file = tree.root() / path_from_text(album);
  std::filesystem::create_directories(file.parent_path());
  { std::ofstream(file, std::ios::binary) << "flac bytes"; }
  // Both the folder above the library and the names inside it are outside any ANSI code page.
  std::filesystem::path library = tree.root() / path_from_text(kMusica);
  auto files = list_shared_files(library, false);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files.value().size(), 1u);
  EXPECT_EQ(files.value()[0].path, "\xC3\x81lbum/can\xC3\xA7\xC3\xA3o \xE2\x82\xAC.flac");
  EXPECT_EQ(files.value()[0].size, 10u);
  auto resolved = resolve_download_path(library, files.value()[0].path, false);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved.value(), canonical_or_fail(file));
  OpenedDownload download = open_download(library, files.value()[0].path, false);
  ASSERT_FALSE(download.rejection) << download.rejection->message;
  EXPECT_EQ(download.file, resolved.value());
  ASSERT_TRUE(download.opened) << download.open_error;
  std::error_code error;
  std::string bytes(10, '\0');
  EXPECT_EQ(read_at(*download.opened->handle, 0, bytes, error), 10u);
  EXPECT_EQ(bytes, "flac bytes");
}

TEST(WindowsFileHandle, ReadsAtOffsetsWhileOtherProgramsWriteAndRename) {
  TempTree tree;
  auto file = tree.file("a.mp3", "0123456789");
  OpenedDownload download = open_download(tree.root(), "a.mp3", false);
  ASSERT_TRUE(download.opened) << download.open_error;
  const OpenedFile& opened = *download.opened;
  EXPECT_TRUE(opened.is_regular);
  EXPECT_FALSE(opened.is_directory);
  EXPECT_EQ(opened.size, 10u);
  // Another program may write to the file and rename it while the download runs.
  HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
  ::CloseHandle(writer);
  std::error_code error;
  std::filesystem::rename(file, tree / "renamed.mp3", error);
  EXPECT_FALSE(error) << error.message();
  std::string middle(4, '\0');
  EXPECT_EQ(read_at(*opened.handle, 3, middle, error), 4u);
  EXPECT_EQ(middle, "3456");
  std::string tail(8, '\0');
  EXPECT_EQ(read_at(*opened.handle, 6, tail, error), 4u);  // short only at the end
  EXPECT_FALSE(error);
  EXPECT_EQ(tail.substr(0, 4), "6789");
}

TEST(WindowsFileHandle, OnlyTheFileTheResolutionSawOpens) {
  TempTree tree;
  auto file = tree.file("a.mp3", "abc");
  auto other = tree.file("b.mp3", "xyz");
  tree.folder("Rock");
  auto seen = read_metadata(file);
  ASSERT_TRUE(seen) << seen.error().message;
  std::error_code error;
  auto same = open_same_file(canonical_or_fail(file), seen.value().id.device, seen.value().id.inode, error);
  ASSERT_TRUE(same) << error.message();
  EXPECT_EQ(same->size, 3u);
  // Another file, a folder, a device name and a missing file at the checked path.
  EXPECT_FALSE(open_same_file(canonical_or_fail(other), seen.value().id.device, seen.value().id.inode, error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(open_same_file(canonical_or_fail(tree / "Rock"), seen.value().id.device, seen.value().id.inode, error));
  EXPECT_EQ(error, std::errc::no_such_device);
  EXPECT_FALSE(open_same_file(tree / "NUL", seen.value().id.device, seen.value().id.inode, error));
  EXPECT_FALSE(open_same_file(tree / "missing.mp3", seen.value().id.device, seen.value().id.inode, error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(WindowsFileHandle, NeverServesAFileMovedInAfterTheResolution) {
  TempTree tree;
  tree.file("Album/a.mp3", "music");
  tree.file("secret.mp3", "secret");
  bool swapped = false;
  OpenedDownload download = open_download(tree.root(), "Album/a.mp3", false, [&] {
    std::filesystem::rename(tree / "secret.mp3", tree / "Album/a.mp3");
    swapped = true;
  });
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(download.rejection);
  EXPECT_FALSE(download.opened);
  EXPECT_FALSE(download.open_error.empty());
}

TEST(WindowsFileHandle, EveryDownloadTakesTheFullResolution) {
  TempTree tree;
  tree.file("Rock/a.mp3", "abc");
  std::error_code error;
  auto folder = open_folder(tree.root(), error);
  ASSERT_TRUE(folder) << error.message();
  EXPECT_FALSE(open_beneath(*folder, "Rock/a.mp3", error));
  EXPECT_TRUE(needs_full_resolution(error));
  EXPECT_FALSE(open_folder(tree / "Rock/a.mp3", error));
  EXPECT_EQ(error, std::errc::not_a_directory);
}

}  // namespace
}  // namespace pellora_sync_server
#endif
