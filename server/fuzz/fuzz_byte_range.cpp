// The range header of /file: a range given back lies inside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "http/byte_range.hpp"

// The first eight bytes choose the file size and the rest is the header text; shorter input is all
// header, tried against an empty file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t file_size = 0;
  if (size >= sizeof file_size) {
    std::memcpy(&file_size, data, sizeof file_size);
    data += sizeof file_size;
    size -= sizeof file_size;
  }
  // Keeps sizes below 1048576, so that short numbers in a header can fall on either side of the
  // end.
  file_size %= 1u << 20;
  std::string_view header(reinterpret_cast<const char*>(data), size);
  auto asked = pellora_sync_server::parse_byte_range(header, file_size);
  if (!asked.range) {
    if (asked.several) std::abort();
    return 0;
  }
  if (asked.range->first > asked.range->last || asked.range->last >= file_size) std::abort();
  return 0;
}
