// The rules of the Windows listing as tables: which error codes leave an entry
// out, which file systems keep local times, and how such a time is converted
// around a daylight-saving change. Under Windows (or Wine) also what a listing
// costs in opened files.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/windows_failure_kind.hpp"
#include "data/windows_file_times.hpp"

#ifdef _WIN32
#include "data/file_system.hpp"
#include "pellora_sync_server/listing.hpp"
#include "temp_tree.hpp"
#endif

namespace pellora_sync_server {
namespace {

TEST(WindowsFailureKind, OneUnreadableEntryNeverFailsTheListing) {
  struct Case {
    std::uint32_t code;
    const char* what;
    FailureKind kind;
  };
  const std::vector<Case> table = {
      {2, "file not found: deleted since the folder was read", FailureKind::gone},
      {3, "path not found", FailureKind::gone},
      {303, "delete pending: deleted while another program holds it open", FailureKind::gone},
      {267, "not a folder (any more)", FailureKind::gone},
      {1921, "a link that loops", FailureKind::gone},
      {5, "access denied", FailureKind::denied},
      {32, "sharing violation", FailureKind::denied},
      {33, "lock violation", FailureKind::denied},
      {21, "device not ready: a card reader without a card", FailureKind::unreachable},
      {362, "cloud file provider not running", FailureKind::unreachable},
      {358, "first of the cloud file errors", FailureKind::unreachable},
      {397, "last of the cloud file errors", FailureKind::unreachable},
      {426, "cloud file request timeout", FailureKind::unreachable},
      {123, "a name Windows forbids", FailureKind::unreachable},
      {1920, "a file the driver cannot open", FailureKind::unreachable},
      {1005, "a mount without a file system", FailureKind::unreachable},
      {8, "not enough memory", FailureKind::fault},
      {14, "out of memory", FailureKind::fault},
      {4, "too many open files", FailureKind::fault},
      {1450, "no system resources", FailureKind::fault},
      {1117, "I/O device error", FailureKind::fault},
      {64, "network name deleted: the share went away mid-scan", FailureKind::fault},
      {59, "unexpected network error", FailureKind::fault},
      {357, "just below the cloud file errors", FailureKind::fault},
      {398, "just above them", FailureKind::fault},
  };
  for (const Case& c : table) EXPECT_EQ(windows_failure_kind(c.code), c.kind) << c.code << " " << c.what;
}

TEST(WindowsFileTimes, OnlyFatKeepsLocalTimes) {
  EXPECT_TRUE(keeps_local_times(L"FAT"));    // FAT12 and FAT16
  EXPECT_TRUE(keeps_local_times(L"FAT32"));
  EXPECT_FALSE(keeps_local_times(L"exFAT"));  // its times carry their UTC offset
  EXPECT_FALSE(keeps_local_times(L"NTFS"));
  EXPECT_FALSE(keeps_local_times(L"ReFS"));
  EXPECT_FALSE(keeps_local_times(L""));
}

#ifdef _WIN32
// Central European time: UTC+1, and UTC+2 from the last Sunday of March, 02:00,
// to the last Sunday of October, 03:00. In 2024 the changes fall on 31 March
// and 27 October.
DYNAMIC_TIME_ZONE_INFORMATION central_european() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  zone.Bias = -60;
  zone.StandardBias = 0;
  zone.DaylightBias = -60;
  zone.StandardDate = SYSTEMTIME{0, 10, 0, 5, 3, 0, 0, 0};
  zone.DaylightDate = SYSTEMTIME{0, 3, 0, 5, 2, 0, 0, 0};
  return zone;
}

FILETIME filetime(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME time{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day),
                  static_cast<WORD>(hour), static_cast<WORD>(minute), 0, 0};
  FILETIME out{};
  ::SystemTimeToFileTime(&time, &out);
  return out;
}

std::int64_t ticks(FILETIME time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

// A stamp written as local time is reported as UTC with the bias of now. The
// converted time is the same whether now is winter (-60) or summer (-120).
TEST(WindowsFileTimes, FatStampsKeepTheirTimeAcrossADaylightSavingChange) {
  struct Case {
    const char* what;
    FILETIME local_stamp;
    FILETIME utc;
  };
  const std::vector<Case> table = {
      {"a winter afternoon", filetime(2024, 1, 15, 14, 0), filetime(2024, 1, 15, 13, 0)},
      {"a summer afternoon", filetime(2024, 7, 15, 14, 0), filetime(2024, 7, 15, 12, 0)},
      {"a minute before the spring change", filetime(2024, 3, 31, 1, 59), filetime(2024, 3, 31, 0, 59)},
      {"just after the spring change", filetime(2024, 3, 31, 3, 0), filetime(2024, 3, 31, 1, 0)},
      {"the day before the autumn change", filetime(2024, 10, 26, 12, 0), filetime(2024, 10, 26, 10, 0)},
      {"the day after the autumn change", filetime(2024, 10, 28, 12, 0), filetime(2024, 10, 28, 11, 0)},
  };
  const DYNAMIC_TIME_ZONE_INFORMATION zone = central_european();
  constexpr std::int64_t kTicksPerMinute = 600'000'000;
  for (const Case& c : table) {
    for (long bias_now : {-60L, -120L}) {
      const FILETIME reported = [&] {
        const std::int64_t value = ticks(c.local_stamp) + bias_now * kTicksPerMinute;
        return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
      }();
      EXPECT_EQ(ticks(utc_of_local_stamp(reported, bias_now, zone)), ticks(c.utc))
          << c.what << ", bias now " << bias_now;
    }
  }
}

// Files that are no reparse point are listed from the folder listing's own
// data: more files cost no more opens, only more folders do.
TEST(WindowsListingCost, NoFileIsOpenedOfItsOwn) {
  auto opens_for = [](int files_per_folder) {
    testing::TempTree tree;
    for (int folder = 0; folder < 4; ++folder) {
      for (int file = 0; file < files_per_folder; ++file) {
        tree.file("Album" + std::to_string(folder) + "/" + std::to_string(file) + ".mp3", "x");
      }
    }
    const std::uint64_t before = metadata_opens();
    auto files = list_shared_files(tree.root(), false);
    const std::uint64_t opened = metadata_opens() - before;
    EXPECT_TRUE(files && files.value().size() == static_cast<std::size_t>(4 * files_per_folder));
    return opened;
  };
  const std::uint64_t few = opens_for(2);
  const std::uint64_t many = opens_for(50);
  EXPECT_EQ(many, few) << "opens grew by " << (many - few) << " for 192 more files";
  EXPECT_LE(few, 4u + 6u);  // one per folder, and a few for the shared folder itself
}
#endif

}  // namespace
}  // namespace pellora_sync_server
