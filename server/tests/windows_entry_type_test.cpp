/*
 * Checks how Windows attribute bits and a reparse tag decide what a directory entry is, and
 * whether a file's content is only online. Both functions take plain numbers, so the tables need
 * no real files, links or cloud folders.
 */
#include "data/windows_entry_type.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pellora_sync_server {
namespace {

struct EntryCase {
  std::string what;
  std::uint32_t attributes;
  std::uint32_t tag;
  EntryType type;
};

// These are the bit values Windows itself uses for file attributes, so they can be combined with |
// exactly as a directory listing reports them.
constexpr std::uint32_t kHidden = 0x2, kSystem = 0x4, kFolder = 0x10, kArchive = 0x20, kReparse = 0x400,
                        kOffline = 0x1000, kPinned = 0x80000, kUnpinned = 0x100000, kRecallOnDataAccess = 0x400000;

// A reparse point is not a link by itself; the tag decides. Cloud tags 0x9000001A, 0x9000701A and
// 0x9000F01A differ only in one hex digit and all give a file. Hidden and system together turn a
// folder into other, though either alone leaves it a folder, and this outranks the junction tag
// 0xA0000003. Tag 0 is unknown only when the reparse bit is set; without that bit it is simply
// unused.
TEST(WindowsEntryType, FromAttributesAndReparseTag) {
  const std::vector<EntryCase> table = {
      {"plain file", kArchive, 0, EntryType::file},
      {"plain folder", kFolder, 0, EntryType::folder},
      {"hidden file (the listing tests the attribute itself)", kHidden | kArchive, 0, EntryType::file},
      {"hidden folder", kFolder | kHidden, 0, EntryType::folder},
      {"system folder", kFolder | kSystem, 0, EntryType::folder},
      {"$RECYCLE.BIN", kFolder | kHidden | kSystem, 0, EntryType::other},
      {"hidden system junction", kFolder | kHidden | kSystem | kReparse, 0xA0000003, EntryType::other},
      {"OneDrive online-only file", kArchive | kReparse | kOffline | kRecallOnDataAccess | kUnpinned, 0x9000701A,
       EntryType::file},
      {"OneDrive always-kept file", kArchive | kReparse | kPinned, 0x9000001A, EntryType::file},
      {"cloud tag variant CLOUD_F", kReparse, 0x9000F01A, EntryType::file},
      {"OneDrive folder", kFolder | kReparse, 0x9000601A, EntryType::folder},
      {"OneDrive (older tag)", kReparse, 0x80000021, EntryType::file},
      {"compressed by WOF", kArchive | kReparse, 0x80000017, EntryType::file},
      {"deduplicated", kArchive | kReparse, 0x80000013, EntryType::file},
      {"tiered (HSM)", kReparse, 0xC0000004, EntryType::file},
      {"Azure File Sync", kReparse, 0x8000001E, EntryType::file},
      {"projected (ProjFS)", kFolder | kReparse, 0x9000001C, EntryType::folder},
      {"symbolic link to a file", kArchive | kReparse, 0xA000000C, EntryType::link},
      {"symbolic link to a folder", kFolder | kReparse, 0xA000000C, EntryType::link},
      {"junction", kFolder | kReparse, 0xA0000003, EntryType::link},
      {"WSL symbolic link", kReparse, 0xA000001D, EntryType::link},
      {"app execution alias", kReparse, 0x8000001B, EntryType::other},
      {"Unix socket", kReparse, 0x80000023, EntryType::other},
      {"reparse point without a tag in the listing", kReparse, 0, EntryType::unknown},
  };
  for (const EntryCase& c : table) {
    EXPECT_EQ(classify_windows_entry(c.attributes, c.tag), c.type) << c.what;
  }
}

// Only attributes are passed, so the answer needs no reparse tag.
TEST(WindowsEntryType, OnlineOnlyFilesFromTheirAttributes) {
  EXPECT_TRUE(is_online_only(kArchive | kReparse | kOffline | kRecallOnDataAccess | kUnpinned));  // online-only
  // The offline bit is enough here, without the reparse or recall bits.
  EXPECT_TRUE(is_online_only(kArchive | kOffline));  // offline storage (HSM)
  EXPECT_FALSE(is_online_only(kArchive | kReparse | kPinned));  // always kept on this device
  // A reparse point alone does not count as online-only, or cloud files already on the disk would
  // be taken for missing content.
  EXPECT_FALSE(is_online_only(kArchive | kReparse));            // downloaded once, kept until freed
  EXPECT_FALSE(is_online_only(kArchive));
}

}  // namespace
}  // namespace pellora_sync_server
