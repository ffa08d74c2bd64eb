/*
 * Checks how a Range header is turned into one inclusive pair of offsets for a file of a given
 * size, and when it yields no range at all.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/byte_range.hpp"

namespace pellora_sync_server {
namespace {

// Names the flag in the table rows; rows that leave it out expect false.
constexpr bool kSeveral = true;

TEST(ParseByteRange, AgainstAHundredByteFile) {
  struct Case {
    std::string header;
    std::optional<ByteRange> range;
    bool several = false;
  };
  // Offsets run from 0 to 99. An end past the file is clamped, so 90-500 gives 90 to 99, and a
  // suffix longer than the file gives all of it. A start at 100 or later gives nothing, even when
  // a satisfiable range follows the comma, and `several` then stays false. The 20-digit start is
  // larger than 64 bits can hold and must be rejected, not wrapped.
  const std::vector<Case> table = {
      {"bytes=0-99", ByteRange{0, 99}},
      {"bytes=0-0", ByteRange{0, 0}},
      {"bytes=50-", ByteRange{50, 99}},
      {"bytes=-10", ByteRange{90, 99}},
      {"bytes=-500", ByteRange{0, 99}},
      {"bytes=90-500", ByteRange{90, 99}},
      {" bytes=1-2 ", ByteRange{1, 2}},
      // Only one range is served: reading stops at the second, whatever follows.
      {"bytes=0-1,5-6", ByteRange{0, 1}, kSeveral},
      {"bytes=0-1, 5-6", ByteRange{0, 1}, kSeveral},
      {"bytes=0-5,3-8", ByteRange{0, 5}, kSeveral},
      {"bytes=0-1,", ByteRange{0, 1}, kSeveral},
      {"bytes=0-1,garbage", ByteRange{0, 1}, kSeveral},
      {"bytes=100-", std::nullopt},
      {"bytes=100-200", std::nullopt},
      {"bytes=100-200,0-1", std::nullopt},
      {"bytes=-0", std::nullopt},
      {"bytes=5-1", std::nullopt},
      {"bytes=", std::nullopt},
      {"bytes=a-b", std::nullopt},
      {"bytes=+1-2", std::nullopt},
      {"bytes=1", std::nullopt},
      {"items=0-1", std::nullopt},
      {"bytes=99999999999999999999-", std::nullopt},
  };
  for (const Case& c : table) {
    RangeAsked asked = parse_byte_range(c.header, 100);
    EXPECT_EQ(asked.range, c.range) << c.header;
    EXPECT_EQ(asked.several, c.several) << c.header;
  }
}

// With size 0 there is no last offset to clamp to, so even an open range from 0 and a one-byte
// suffix come back empty.
TEST(ParseByteRange, NothingCanBeSatisfiedInAnEmptyFile) {
  for (const char* header : {"bytes=0-", "bytes=-1", "bytes=0-0"}) {
    EXPECT_EQ(parse_byte_range(header, 0).range, std::nullopt) << header;
  }
}

}  // namespace
}  // namespace pellora_sync_server
