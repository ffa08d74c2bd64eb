#pragma once
// The `range` request header of the download routes: one range of bytes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellora_sync_server {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// What a "bytes=a-b", "bytes=c-" or "bytes=-n" header asks of a file of `size` bytes.
struct RangeAsked {
  std::optional<ByteRange> range;  // clamped to the file; none when unparsable or unsatisfiable
  // More ranges follow the first (not read): the answer refuses the request
  // (416), as no multipart answer is made.
  bool several = false;
};

RangeAsked parse_byte_range(std::string_view header, std::uint64_t size);

// A header value without the spaces and tabs around it.
std::string_view trim_header_value(std::string_view text);

}  // namespace pellora_sync_server
