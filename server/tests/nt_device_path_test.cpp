// Canonical paths on volumes that only have an NT device name.
#include <gtest/gtest.h>

#include "data/nt_device_path.hpp"

#ifdef _WIN32
#include <fstream>

#include "data/file_handle.hpp"
#include "temp_tree.hpp"
#include "under_wine.hpp"
#endif

namespace pellora_sync_server {
namespace {

TEST(NtDevicePath, BackBelowTheDriveLinkedToTheDeviceElseThroughTheGlobalRoot) {
  const std::vector<DosDrive> drives = {
      {L"C:", L"\\Device\\HarddiskVolume3"},
      {L"M:", L"\\Device\\ImDisk0"},
      {L"N:", L"\\Device\\ImDisk0\\Nested"},  // a drive made for a folder of another (subst)
      {L"R:", L"\\Device\\WinFsp\\"},
  };
  struct Case {
    const wchar_t* nt_name;
    const wchar_t* path;
  };
  const std::vector<Case> cases = {
      {L"\\Device\\ImDisk0\\Music\\a.mp3", L"\\\\?\\M:\\Music\\a.mp3"},
      {L"\\Device\\ImDisk0", L"\\\\?\\M:\\"},
      {L"\\device\\imdisk0\\Music", L"\\\\?\\M:\\Music"},
      {L"\\Device\\ImDisk0\\Nested\\a.mp3", L"\\\\?\\N:\\a.mp3"},  // the longest device wins
      {L"\\Device\\ImDisk01\\Music", L"\\\\?\\GLOBALROOT\\Device\\ImDisk01\\Music"},  // not a separator
      {L"\\Device\\WinFsp\\Music", L"\\\\?\\R:\\Music"},
      {L"\\Device\\HarddiskVolume7\\Music", L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume7\\Music"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_for_nt_name(c.nt_name, drives), c.path);
  }
  EXPECT_EQ(path_for_nt_name(L"\\Device\\ImDisk0\\Music", {}), L"\\\\?\\GLOBALROOT\\Device\\ImDisk0\\Music");
}

#ifdef _WIN32
// A file on a drive the mount manager knows: both ways name it alike, and the
// GLOBALROOT form of its device opens the same file (Windows only).
TEST(NtDevicePath, TheDeviceNameLeadsToTheSameCanonicalPath) {
  testing::TempTree tree;
  tree.file("Library/a.mp3", "x");
  std::error_code error;
  std::optional<OpenedFile> opened = open_following_links(tree.root() / "Library" / "a.mp3", error);
  ASSERT_TRUE(opened) << error.message();
  std::optional<std::filesystem::path> canonical = canonical_path_of(*opened->handle, error);
  ASSERT_TRUE(canonical) << error.message();
  DWORD failure = 0;
  std::optional<std::filesystem::path> through_device = final_path_through_device(opened->handle->fd(), failure);
  ASSERT_TRUE(through_device) << failure;
  EXPECT_EQ(*through_device, *canonical);

  if (testing::running_under_wine()) return;  // Wine opens nothing through \\?\GLOBALROOT
  std::wstring nt_name(1024, L'\0');
  nt_name.resize(::GetFinalPathNameByHandleW(opened->handle->fd(), nt_name.data(), 1024, VOLUME_NAME_NT));
  ASSERT_FALSE(nt_name.empty());
  std::optional<OpenedFile> again = open_following_links(path_for_nt_name(nt_name, {}), error);
  ASSERT_TRUE(again) << error.message();
  EXPECT_EQ(again->inode, opened->inode);
}
#endif

}  // namespace
}  // namespace pellora_sync_server
