#pragma once
// The `range` request header of the static-file service (byte ranges only).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pellora_sync_server {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The ranges of "bytes=a-b, c-, -n" against a file of `size` bytes, each clamped
// to the file, in the order given. None when the header can't be parsed, a range
// can't be satisfied, or two ranges overlap.
std::optional<std::vector<ByteRange>> parse_byte_ranges(std::string_view header, std::uint64_t size);

}  // namespace pellora_sync_server
