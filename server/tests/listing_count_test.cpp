// The listing's running count, which the host shows while a long scan runs.
#include <atomic>

#include <gtest/gtest.h>

#include "pellora_sync_server/listing.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

TEST(ListingCount, CountsEveryListedFileAndNothingElse) {
  testing::TempTree tree;
  tree.file("A/one.mp3", "1");
  tree.file("A/two.flac", "2");
  tree.file("B/cover.jpg", "3");
  tree.file("B/notes.txt", "not syncable");
  tree.file(".hidden/three.mp3", "hidden");
  std::atomic<std::uint64_t> found{0};
  auto listed = list_shared_files_counting(tree.root(), false, found);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().size(), 3u);
  EXPECT_EQ(found.load(), 3u);
  EXPECT_EQ(listed.value(), list_shared_files(tree.root(), false).value());
}

}  // namespace
}  // namespace pellora_sync_server
