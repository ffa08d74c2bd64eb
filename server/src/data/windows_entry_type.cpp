#include "data/windows_entry_type.hpp"

#include <algorithm>
#include <array>

namespace pellora_sync_server {
namespace {

// The values of the Windows headers, written out so this compiles everywhere.
constexpr std::uint32_t kHidden = 0x2;
constexpr std::uint32_t kSystem = 0x4;
constexpr std::uint32_t kDirectory = 0x10;
constexpr std::uint32_t kReparsePoint = 0x400;
constexpr std::uint32_t kOffline = 0x1000;
constexpr std::uint32_t kRecallOnDataAccess = 0x400000;
constexpr std::uint32_t kNameSurrogate = 0x20000000;
// IO_REPARSE_TAG_CLOUD and its variants CLOUD_1 to CLOUD_F differ in these bits.
constexpr std::uint32_t kCloudVariantBits = 0x0000F000;
constexpr std::uint32_t kCloud = 0x9000001A;

constexpr std::array<std::uint32_t, 9> kDataTags = {
    0x80000013,  // IO_REPARSE_TAG_DEDUP
    0x80000017,  // IO_REPARSE_TAG_WOF
    0x80000021,  // IO_REPARSE_TAG_ONEDRIVE
    0xC0000004,  // IO_REPARSE_TAG_HSM
    0x80000006,  // IO_REPARSE_TAG_HSM2
    0x80000007,  // IO_REPARSE_TAG_SIS
    0x8000001E,  // IO_REPARSE_TAG_STORAGE_SYNC
    0x9000001C,  // IO_REPARSE_TAG_PROJFS
    0x80000018,  // IO_REPARSE_TAG_WCI
};

bool holds_data(std::uint32_t tag) {
  return (tag & ~kCloudVariantBits) == kCloud || std::find(kDataTags.begin(), kDataTags.end(), tag) != kDataTags.end();
}

}  // namespace

EntryType classify_windows_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  const bool folder = (attributes & kDirectory) != 0;
  if (folder && (attributes & (kHidden | kSystem)) == (kHidden | kSystem)) return EntryType::other;
  if ((attributes & kReparsePoint) == 0 || holds_data(reparse_tag)) return folder ? EntryType::folder : EntryType::file;
  if ((reparse_tag & kNameSurrogate) != 0) return EntryType::link;
  return reparse_tag == 0 ? EntryType::unknown : EntryType::other;
}

bool is_online_only(std::uint32_t attributes) { return (attributes & (kOffline | kRecallOnDataAccess)) != 0; }

}  // namespace pellora_sync_server
