// Windows: a file another program opened without sharing, or locked, is busy
// (tried again briefly, then refused as such), never missing.
#include <windows.h>

#include <chrono>

#include <gtest/gtest.h>

#include "data/file_handle.hpp"
#include "data/shared_file.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

// Equality of error codes covers the category as well as the value. The first five codes must
// therefore come out as generic errors, while ERROR_NOT_READY has to keep its system category and
// its own number.
TEST(BusyFileWindows, SharingAndLockViolationsAreBusyAndNothingElseIs) {
  struct Row {
    DWORD code;
    bool busy;
    std::error_code expected;
  };
  const Row rows[] = {
      {ERROR_SHARING_VIOLATION, true, std::make_error_code(std::errc::device_or_resource_busy)},
      {ERROR_LOCK_VIOLATION, true, std::make_error_code(std::errc::device_or_resource_busy)},
      {ERROR_FILE_NOT_FOUND, false, std::make_error_code(std::errc::no_such_file_or_directory)},
      {ERROR_PATH_NOT_FOUND, false, std::make_error_code(std::errc::no_such_file_or_directory)},
      {ERROR_ACCESS_DENIED, false, std::make_error_code(std::errc::permission_denied)},
      {ERROR_NOT_READY, false, std::error_code(ERROR_NOT_READY, std::system_category())},
  };
  for (const Row& row : rows) {
    std::error_code error = open_failure(row.code);
    EXPECT_EQ(is_busy(error), row.busy) << row.code;
    EXPECT_EQ(error, row.expected) << row.code;
  }
}

TEST(BusyFileWindows, AFileOpenedWithoutSharingIsBusyAfterBriefRetries) {
  testing::TempTree tree;
  std::filesystem::path file = tree.file("held.mp3", "abc");
  // A share mode of 0 makes every other open of the file fail with a sharing violation until this
  // handle is closed, even an open that only reads.
  HANDLE exclusive = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  SharedFolder folder(tree.root());
  RequestedFile request{"held.mp3", {"held.mp3"}};
  auto start = std::chrono::steady_clock::now();
  LookupOutcome held = open_shared_file(folder, request, download_policy(false));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().kind, RefusalKind::busy) << held.error().message;
  // The lower bound shows that time was spent on further tries, since a single failed open would
  // normally return far sooner. The upper bound keeps the retries short enough for a client that
  // is waiting.
  EXPECT_GE(took, std::chrono::milliseconds(60));  // tried again, not at once given up
  EXPECT_LT(took, std::chrono::seconds(2));
  ::CloseHandle(exclusive);
  // The same folder and request succeed once the handle is closed, so the earlier refusal came
  // from the holder alone and was not remembered. The size of 3 is that of "abc".
  LookupOutcome free = open_shared_file(folder, request, download_policy(false));
  ASSERT_TRUE(free.ok()) << free.error().message;
  EXPECT_EQ(free.value().size, 3u);
}

}  // namespace
}  // namespace pellora_sync_server
