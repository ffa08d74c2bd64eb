// What only Windows has: drive and network prefixes in requested paths, the
// extended-length canonical form, names as stored on disk, the hidden attribute
// word, UTF-16 names, download handles that let other programs go on, paths
// over 260 characters, names Windows reads as devices or streams, the system's
// own folders, short 8.3 names, and junctions.
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string_view>
#include <fstream>
#include <iostream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/file_system.hpp"
#include "dos_attributes.hpp"
#include "log_capture.hpp"
#include "pellora_sync_server/download_path.hpp"
#include "pellora_sync_server/file_types.hpp"
#include "pellora_sync_server/listing.hpp"
#include "data/file_handle.hpp"
#include "data/shared_file.hpp"
#include "temp_tree.hpp"
#include "under_wine.hpp"

namespace pellora_sync_server {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::TempTree;
using testing::running_under_wine;

const char* const kMusica = "M\xC3\xBAsica";  // "Música"

// The extended-length form of a path below a test tree: it reaches any length
// and takes names (devices, trailing dots) literally.
std::filesystem::path literal(const std::filesystem::path& path) {
  // After this prefix Windows no longer turns "/" into "\" nor resolves relative paths, so the
  // path is made absolute and its separators are converted first.
  return std::filesystem::path(L"\\\\?\\" + std::filesystem::absolute(path).make_preferred().wstring());
}

// Answers false where the system will not make such a name, so that callers can go on without the
// file. An existing file is overwritten.
bool make_literal_file(const std::filesystem::path& path, std::string_view content = "x") {
  std::error_code error;
  // The error is not looked at: without its folder the file cannot be created below, and the
  // answer is false.
  std::filesystem::create_directories(literal(path.parent_path()), error);
  HANDLE file = ::CreateFileW(literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  ::CloseHandle(file);
  return written == content.size();
}

// `where` is told where a file found lies.
LookupOutcome open_for(const SharedFolder& folder, std::string_view requested, FileRules rules,
                       std::filesystem::path* where = nullptr) {
  // The text of the request is judged first. A refusal there becomes a LookupOutcome with the same
  // message, so tests read both stages, text and file system, through one type.
  Result<RequestedFile, Refusal> request = download_request(requested);
  if (!request) return LookupOutcome(Refusal{RefusalKind::rejected, request.error().message, {}});
  return open_shared_file(folder, request.value(), rules == FileRules::download ? download_policy(false) : static_policy(),
                          Waiting::allowed, where);
}

// A listing that fails is recorded as a test failure and gives an empty vector, so the caller's
// comparison still runs.
std::vector<std::string> listed_paths(const std::filesystem::path& shared_dir) {
  auto files = list_shared_files(shared_dir, false);
  EXPECT_TRUE(files) << (files ? "" : files.error().message + ": " + files.error().cause);
  std::vector<std::string> paths;
  if (files) {
    for (const ListedFile& file : files.value()) paths.push_back(file.path);
  }
  return paths;
}

// On failure the empty path is returned after the failure is recorded; value() is not called on an
// error.
std::filesystem::path canonical_or_fail(const std::filesystem::path& path) {
  auto canonical = canonical_path(path);
  EXPECT_TRUE(canonical) << (canonical ? "" : canonical.error().message);
  return canonical ? canonical.value() : std::filesystem::path();
}

// GoogleTest builds a new fixture for each test, so every test has its own tree and an attribute
// set in one does not reach the next.
class WindowsDownloadPath : public ::testing::Test {
 protected:
  WindowsDownloadPath() {
    tree.file("Rock/a.mp3", "abc");
    tree.file("Rock/marked.mp3");
  }
  TempTree tree;
};

// The last spelling differs from the disk in case only. Comparing paths minds case, so
// "rock/A.MP3" passes only if it comes back as Rock and a.mp3.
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
  // The second column is the offending component as the log quotes it, with each backslash
  // doubled. The C++ literal doubles them again, so the two backslashes before srv are written as
  // eight.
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
    // Made anew for each case, so the count below covers the messages of one request only.
    testing::LogCapture capture;
    auto resolved = resolve_download_path(tree.root(), requested, false);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, "path must be a relative child of the shared directory");
    auto messages = capture.messages();
    // The index below relies on this count: the refused component is named in the second message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1],
              std::string("rejected: non-normal path component ") + component + " in " + quoted_form(requested));
  }
}

TEST_F(WindowsDownloadPath, TheHiddenAttributeRejectsAndIsLeftOutOfTheListing) {
  // The name itself has no leading dot and an ordinary extension, so only the attribute can cause
  // the refusal and the gap in the listing.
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
  // The names are spelled as UTF-8 bytes, so the test does not depend on the encoding the compiler
  // assumes for the source.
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
  // The ten bytes of "flac bytes"; the temporary stream was closed at the end of its statement, so
  // they are all in the file before the listing.
  EXPECT_EQ(files.value()[0].size, 10u);
  // The listed path is sent back unchanged as the request: what the listing hands out must be
  // accepted by the download.
  auto resolved = resolve_download_path(library, files.value()[0].path, false);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved.value(), canonical_or_fail(file));
  std::filesystem::path where;
  LookupOutcome download = open_for(library, files.value()[0].path, FileRules::download, &where);
  ASSERT_TRUE(download.ok()) << download.error().message;
  // Resolving the path and opening the file have to agree on where it lies.
  EXPECT_EQ(where, resolved.value());
  std::error_code error;
  std::string bytes(10, '\0');
  EXPECT_EQ(read_at(*download.value().handle, 0, bytes, error), 10u);
  EXPECT_EQ(bytes, "flac bytes");
}

// Windows checks each new open against the share modes of the handles already open. The writer
// gets in only if the download's handle shares writing, and the rename works only if it shares
// deletion.
TEST(WindowsFileHandle, ReadsAtOffsetsWhileOtherProgramsWriteAndRename) {
  TempTree tree;
  auto file = tree.file("a.mp3", "0123456789");
  LookupOutcome download = open_for(tree.root(), "a.mp3", FileRules::download);
  ASSERT_TRUE(download.ok()) << download.error().message;
  const OpenedFile& opened = download.value();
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
  // The buffer's length is the number of bytes asked for: four from offset 3 are "3456", read from
  // the same handle although the file has a new name by now.
  EXPECT_EQ(read_at(*opened.handle, 3, middle, error), 4u);
  EXPECT_EQ(middle, "3456");
  std::string tail(8, '\0');
  // From offset 6 only four of the ten bytes are left, so half of the eight-byte buffer is filled.
  EXPECT_EQ(read_at(*opened.handle, 6, tail, error), 4u);  // short only at the end
  // Running into the end of the file is told by the count, not by an error.
  EXPECT_FALSE(error);
  EXPECT_EQ(tail.substr(0, 4), "6789");
}

TEST(WindowsFileHandle, KeepsOnlyDiskFilesAndFoldersAndNamesTheOpenFile) {
  TempTree tree;
  auto file = tree.file("a.mp3", "abc");
  tree.folder("Rock");
  std::error_code error;
  auto opened = open_following_links(file, error);
  ASSERT_TRUE(opened) << error.message();
  EXPECT_TRUE(opened->is_regular);
  EXPECT_EQ(opened->size, 3u);
  auto folder = open_following_links(tree / "Rock", error);
  ASSERT_TRUE(folder) << error.message();
  EXPECT_TRUE(folder->is_directory);
  // A failed open gives an empty result and sets `error` to a code that compares equal to the
  // portable condition, so callers need no Windows numbers.
  EXPECT_FALSE(open_following_links(tree / "missing.mp3", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  // Where the file lies is asked of the handle (Windows names it anew after a
  // rename; Wine keeps the name it was opened by).
  auto named = canonical_path_of(*opened->handle, error);
  ASSERT_TRUE(named) << error.message();
  EXPECT_EQ(*named, canonical_or_fail(file));
}

TEST(WindowsFileHandle, NoFolderIsHeldOpen) {
  TempTree tree;
  tree.file("Music/a.mp3", "abc");
  const SharedFolder shared(tree / "Music");
  // A download goes through the same SharedFolder first, so a folder handle kept by that lookup
  // would show below.
  ASSERT_TRUE(open_for(shared, "a.mp3", FileRules::download).ok());
  std::error_code error;
  auto held = shared.current(error);
  ASSERT_TRUE(held) << error.message();
  // An open folder handle can keep other programs from renaming or deleting the folder; only its
  // canonical path is held.
  EXPECT_FALSE(held->handle);
  EXPECT_THAT(path_text(held->canonical), StartsWith("\\\\?\\"));
}

// Deeper than the 260 characters of a plain Windows path.
TEST(WindowsNames, LongPathsListAndDownload) {
  TempTree tree;
  // 100 + 1 + 100 + 1 + 104 = 306 characters even before the tree's own folder is added, while
  // each single name stays below the usual limit of 255.
  const std::string relative = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') + ".mp3";
  ASSERT_TRUE(make_literal_file(tree.root() / path_from_text(relative), "long"));
  EXPECT_THAT(listed_paths(tree.root()), ElementsAre(relative));
  for (FileRules rules : {FileRules::download, FileRules::static_file}) {
    LookupOutcome file = open_for(tree.root(), relative, rules);
    // Skipped for this one message under Wine only; any other failure still fails the test, and
    // the listing has been checked by then.
    if (!file.ok() && running_under_wine() && file.error().message.find("More data") != std::string::npos) {
      // Wine 8 reads an open file's final path into a buffer of 260 characters,
      // so its identity check cannot name a longer one; Windows can.
      GTEST_SKIP() << "Wine cannot name an open file deeper than 260 characters";
    }
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(file.value().size, 4u);
  }
}

// Devices (with or without an extension), trailing dots and spaces, and ":"
// are refused by their text and left out of the listing, which lists the rest.
TEST(WindowsNames, ReservedNamesAreRefusedAndLeftOut) {
  TempTree tree;
  tree.file("a.mp3");
  // Only the names this system could really make. The others need no file, as the requests below
  // must be refused whether or not one exists.
  std::vector<std::string> made;
  for (const char* name : {"nul.flac", "Aux.mp3", "COM3.mp3", "Album./x.mp3", "Live /x.mp3"}) {
    if (make_literal_file(tree.root() / path_from_text(name))) made.push_back(name);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(listed_paths(tree.root()), ElementsAre("a.mp3"));
  ::testing::internal::GetCapturedStderr();
  // "a.mp3::$DATA" is another spelling of the main content of a.mp3, a file that does exist, so
  // without the refusal it could be served under that name.
  for (const char* requested : {"nul.flac", "Aux.mp3", "COM3.mp3", "COM3", "Album./x.mp3", "Live /x.mp3", "a.mp3:x.mp3",
                                "a.mp3::$DATA"}) {
    for (FileRules rules : {FileRules::download, FileRules::static_file}) {
      SCOPED_TRACE(requested);
      LookupOutcome file = open_for(tree.root(), requested, rules);
      // Checks up to the clean-up are EXPECT, not ASSERT: an ASSERT would return early and leave
      // the reserved names to the tree's own clean-up.
      EXPECT_FALSE(file.ok());
    }
  }
  EXPECT_EQ(open_for(tree.root(), "COM3.mp3", FileRules::download).error().message,
            "path has a name windows reserves");
  std::cout << "made under this system: " << made.size() << " of 5 reserved names\n";
  // Removed by their literal names: the tree's own clean-up spells them plainly,
  // which opens the device of that name (under Wine it never returns).
  for (const std::string& name : made) {
    const std::filesystem::path path = tree.root() / path_from_text(name);
    ::DeleteFileW(literal(path).c_str());
    // "Album." and "Live " hold one file each. RemoveDirectoryW takes only an empty folder, so the
    // file has to go first.
    if (path.parent_path() != tree.root()) ::RemoveDirectoryW(literal(path.parent_path()).c_str());
  }
}

// A folder is passed over when it is marked both hidden and system. Hidden alone does not stop the
// walk, unlike for a file, which that attribute leaves out.
TEST(WindowsNames, FoldersMarkedHiddenAndSystemAreNotWalked) {
  TempTree tree;
  tree.file("$RECYCLE.BIN/S-1-5-21-1/$R1A2B3C.mp3");
  tree.file("System Volume Information/x.mp3");
  tree.file("Hidden only/y.mp3");
  tree.file("a.mp3");
  ASSERT_TRUE(testing::set_dos_attributes(tree / "$RECYCLE.BIN", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
  ASSERT_TRUE(testing::set_dos_attributes(tree / "System Volume Information",
                                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
  ASSERT_TRUE(testing::set_dos_attributes(tree / "Hidden only", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
  // ElementsAre checks the order too: "H" (0x48) comes before "a" (0x61).
  EXPECT_THAT(listed_paths(tree.root()), ElementsAre("Hidden only/y.mp3", "a.mp3"));
}

// "SECRE~1" reaches ".secret" as well: the names are tested again where the
// file really lies.
TEST(WindowsNames, ShortNamesDoNotReachDotFolders) {
  TempTree tree;
  tree.file(".secret/x.mp3", "secret");
  std::wstring short_name(MAX_PATH, L'\0');
  DWORD length = ::GetShortPathNameW((tree / ".secret").c_str(), short_name.data(), MAX_PATH);
  // The length excludes the terminating zero. It is 0 when the call fails, which leaves an empty
  // name and leads to the skip below.
  short_name.resize(length);
  std::string spelling = path_text(std::filesystem::path(short_name).filename());
  // Where no short name exists the call hands back the long one, and the request would not test
  // anything new.
  if (spelling.empty() || spelling == ".secret") GTEST_SKIP() << "no short names on this file system";
  std::cout << "short spelling: " << spelling << "\n";
  for (FileRules rules : {FileRules::download, FileRules::static_file}) {
    // The spelling has no leading dot, so the text of the request alone does not give the folder
    // away.
    LookupOutcome file = open_for(tree.root(), spelling + "/x.mp3", rules);
    EXPECT_FALSE(file.ok());
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, "hidden paths are not syncable");
  }
}

// A junction is made with the reparse data Windows itself writes for one.
bool make_junction(const std::filesystem::path& at, const std::filesystem::path& target) {
  if (!::CreateDirectoryW(at.c_str(), nullptr)) return false;
  // Backup semantics are needed to open a folder at all; the reparse flag opens the folder itself
  // instead of following a link.
  HANDLE folder = ::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // The target of a junction is stored as an NT path, which starts with this prefix and not with
  // "\\?\".
  std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).make_preferred().wstring();
  // Zero-filled, so the reserved field and the terminator of the empty print name need no code of
  // their own.
  std::vector<char> buffer(1024);
  // The layout of a mount point's reparse data: an eight-byte header (tag, length, reserved), four
  // WORDs that place the two names, then the names from byte 16 on.
  struct MountPoint {
    DWORD tag;
    WORD length;
    WORD reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    wchar_t names[1];
  };
  auto* data = reinterpret_cast<MountPoint*>(buffer.data());
  const WORD bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  data->tag = IO_REPARSE_TAG_MOUNT_POINT;
  data->substitute_offset = 0;
  data->substitute_length = bytes;
  // The empty print name starts right after the terminator of the substitute name; offsets count
  // bytes from the start of `names`.
  data->print_offset = bytes + sizeof(wchar_t);
  data->print_length = 0;
  std::memcpy(data->names, substitute.c_str(), bytes + sizeof(wchar_t));
  // Counts what follows the eight-byte header: the four WORDs, the substitute name and two
  // terminators. For 20 characters that is 8 + 40 + 4 = 52, and the call below passes 60.
  data->length = static_cast<WORD>(8 + bytes + 2 * sizeof(wchar_t));
  DWORD returned = 0;
  BOOL ok = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data, data->length + 8, nullptr, 0, &returned, nullptr);
  ::CloseHandle(folder);
  // Success of the call is not enough: the folder must also be seen as a link, or the caller would
  // test a plain folder.
  return ok && is_link(at);
}

TEST(WindowsNames, JunctionsLeadingOutAreRefused) {
  TempTree tree, outside;
  tree.file("a.mp3");
  // The file exists at the far end, so a refusal cannot come from a missing file.
  outside.file("secret.mp3", "secret");
  if (!make_junction(tree / "Old", outside.root())) GTEST_SKIP() << "junctions cannot be made here (Wine makes none)";
  for (FileRules rules : {FileRules::download, FileRules::static_file}) {
    EXPECT_FALSE(open_for(tree.root(), "Old/secret.mp3", rules).ok());
  }
  EXPECT_THAT(listed_paths(tree.root()), ElementsAre("a.mp3"));
}

}  // namespace
}  // namespace pellora_sync_server
