/*
 * Turns a Range header into a byte range with both ends inclusive, cut to the file's size. The
 * header is trimmed and its unit removed, then only the first range in the list is read, with a
 * flag telling that more followed. Text that can't be read and ranges outside the file alike give
 * no range.
 */
#include "http/byte_range.hpp"

#include <algorithm>
#include <charconv>

namespace pellora_sync_server {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits ends here as an error instead of wrapping.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One "a-b", "a-" or "-n" against the file size.
std::optional<ByteRange> parse_one(std::string_view spec, std::uint64_t size) {
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view first_text = spec.substr(0, dash);
  std::string_view last_text = spec.substr(dash + 1);
  if (first_text.empty()) {
    auto suffix = parse_number(last_text);
    // An empty file has no last byte, and size - 1 would wrap.
    if (!suffix || *suffix == 0 || size == 0) return std::nullopt;
    // Of 1000 bytes, "-200" gives 800 to 999 and "-5000" the whole file.
    return ByteRange{size - std::min(*suffix, size), size - 1};
  }
  auto first = parse_number(first_text);
  // This also refuses an empty file, so size - 1 below can't wrap.
  if (!first || *first >= size) return std::nullopt;
  if (last_text.empty()) return ByteRange{*first, size - 1};
  auto last = parse_number(last_text);
  if (!last || *last < *first) return std::nullopt;
  // "990-2000" of 1000 bytes becomes 990 to 999.
  return ByteRange{*first, std::min(*last, size - 1)};
}

}  // namespace

RangeAsked parse_byte_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  header = trim_header_value(header);
  if (!header.starts_with(unit)) return {};
  header.remove_prefix(unit.size());
  std::size_t comma = header.find(',');
  RangeAsked asked{parse_one(trim_header_value(header.substr(0, comma)), size)};
  // Set only if the first range holds: "bytes=0-1,5-6" gives 0 to 1 and true, "bytes=x,5-6" no
  // range and false.
  asked.several = asked.range && comma != std::string_view::npos;
  return asked;
}

std::string_view trim_header_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace pellora_sync_server
