#pragma once
// The `range` request header of the static-file service (byte ranges only).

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
  bool several = false;            // a second range follows; it is not read, as only one is served
};

RangeAsked parse_byte_range(std::string_view header, std::uint64_t size);

// A header value without the spaces and tabs around it.
std::string_view trim_header_value(std::string_view text);

}  // namespace pellora_sync_server
