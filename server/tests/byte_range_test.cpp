#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/byte_range.hpp"

namespace pellora_sync_server {
namespace {

using Ranges = std::optional<std::vector<ByteRange>>;

TEST(ParseByteRanges, AgainstAHundredByteFile) {
  const std::vector<std::pair<std::string, Ranges>> table = {
      {"bytes=0-99", std::vector<ByteRange>{{0, 99}}},
      {"bytes=0-0", std::vector<ByteRange>{{0, 0}}},
      {"bytes=50-", std::vector<ByteRange>{{50, 99}}},
      {"bytes=-10", std::vector<ByteRange>{{90, 99}}},
      {"bytes=-500", std::vector<ByteRange>{{0, 99}}},
      {"bytes=90-500", std::vector<ByteRange>{{90, 99}}},
      {"bytes=0-1,5-6", std::vector<ByteRange>{{0, 1}, {5, 6}}},
      {"bytes=0-1, 5-6", std::vector<ByteRange>{{0, 1}, {5, 6}}},
      {"bytes=100-", std::nullopt},
      {"bytes=100-200", std::nullopt},
      {"bytes=-0", std::nullopt},
      {"bytes=5-1", std::nullopt},
      {"bytes=0-5,3-8", std::nullopt},
      {"bytes=0-1,", std::nullopt},
      {"bytes=", std::nullopt},
      {"bytes=a-b", std::nullopt},
      {"bytes=+1-2", std::nullopt},
      {"bytes=1", std::nullopt},
      {"items=0-1", std::nullopt},
      {"bytes=99999999999999999999-", std::nullopt},
  };
  for (const auto& [header, expected] : table) {
    EXPECT_EQ(parse_byte_ranges(header, 100), expected) << header;
  }
}

TEST(ParseByteRanges, NothingCanBeSatisfiedInAnEmptyFile) {
  for (const char* header : {"bytes=0-", "bytes=-1", "bytes=0-0"}) {
    EXPECT_EQ(parse_byte_ranges(header, 0), std::nullopt) << header;
  }
}

}  // namespace
}  // namespace pellora_sync_server
