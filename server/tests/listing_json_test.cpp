// The listing's JSON text is built directly; it must read exactly as Boost.JSON
// writes the same records.
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "pellora_sync_server/listing.hpp"

namespace pellora_sync_server {
namespace {

std::string written_by_boost_json(const std::vector<ListedFile>& files) {
  boost::json::array array;
  for (const ListedFile& file : files) {
    // Boost.JSON objects keep insertion order, so the keys must be listed in the order the direct
    // writer uses for the texts to match.
    array.push_back(boost::json::object{{"path", file.path}, {"size", file.size}, {"last_modified", file.last_modified}});
  }
  return boost::json::serialize(array);
}

TEST(ListingJson, ReadsExactlyAsBoostJsonWritesIt) {
  std::string every_control_character;
  for (int c = 1; c < 0x20; ++c) every_control_character += static_cast<char>(c);
  // The rows cover an empty listing, the largest 64-bit unsigned value (2^64 - 1), escaped
  // characters, and UTF-8 sequences of two, three and four bytes.
  const std::vector<std::vector<ListedFile>> tables = {
      {},
      {{"a.mp3", 0, 0}},
      {{"Rock/A B.flac", 10, 1000000000000}, {"x/y.mp3", 18446744073709551615u, 18446744073709551615u}},
      {{"quote\"back\\slash/.mp3", 1, 2}, {every_control_character + ".mp3", 3, 4}},
      {{"\x7f del.mp3", 5, 6}, {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5.ogg", 7, 8}, {"</script>.mp3", 9, 10}},
  };
  for (const auto& files : tables) EXPECT_EQ(listed_files_json(files), written_by_boost_json(files));
}

}  // namespace
}  // namespace pellora_sync_server
