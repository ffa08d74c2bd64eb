// The range header of /file: every range given back lies inside the file, is in
// order and overlaps no other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "server/byte_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t file_size = 0;
  if (size >= sizeof file_size) {
    std::memcpy(&file_size, data, sizeof file_size);
    data += sizeof file_size;
    size -= sizeof file_size;
  }
  file_size %= 1u << 20;
  std::string_view header(reinterpret_cast<const char*>(data), size);
  auto ranges = pellora_sync_server::parse_byte_ranges(header, file_size);
  if (!ranges) return 0;
  if (ranges->empty()) std::abort();
  for (size_t i = 0; i < ranges->size(); ++i) {
    const auto& range = (*ranges)[i];
    if (range.first > range.last || range.last >= file_size) std::abort();
    for (size_t j = 0; j < i; ++j) {
      const auto& other = (*ranges)[j];
      if (range.first <= other.last && other.first <= range.last) std::abort();
    }
  }
  return 0;
}
