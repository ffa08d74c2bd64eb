/*
 * Chooses between 200, 206 and 416 for an opened file and builds the matching headers and body.
 * The entity tag is computed first, because it both goes out with the answer and decides whether
 * an if-range still holds. The body starts as the whole file and is narrowed only once a single
 * usable range is known. No file bytes are read here; the answer carries the handle.
 */
#include "http/ranged_answer.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>
#include <sodium.h>

#include "http/byte_range.hpp"
#include "http/http_date.hpp"

namespace pellora_sync_server {
namespace {

// An entity tag must match strongly; a date must be the modification time itself.
bool validator_matches(std::string_view validator, const OpenedFile& file, const std::string& tag) {
  validator = trim_header_value(validator);
  // A weak tag is compared as text too, and since entity_tag never begins with "W/" it can't
  // match.
  if (validator.starts_with('"') || validator.starts_with("W/")) return validator == tag;
  std::optional<std::int64_t> date = parse_http_date(validator);
  // Compared in whole seconds and for equality: a date later than the modification time does not
  // match, nor does text that is no date.
  return date && *date == file.modified_seconds;
}

Response range_not_satisfiable(std::uint64_t size, std::string body) {
  return Response{416, {{"content-range", "bytes */" + std::to_string(size)}}, std::move(body)};
}

}  // namespace

std::string entity_tag(const OpenedFile& file, const EntityTagKey& key) {
  // The modification time can be put back (a tagger that keeps it, `cp -p`,
  // `rsync -t`); which file this is and when it last changed can't. Hashed with
  // the key, none of it shows.
  std::array<std::uint64_t, 7> facts{file.device,
                                     file.inode,
                                     file.size,
                                     static_cast<std::uint64_t>(file.modified_seconds),
                                     file.modified_nanoseconds,
                                     static_cast<std::uint64_t>(file.changed_seconds),
                                     file.changed_nanoseconds};
  // Seven facts of 8 bytes each, lowest byte first, so the hash input is the same whatever the
  // machine's byte order. A fact added above needs 8 more bytes here, or the loop writes past the
  // end.
  std::array<unsigned char, 7 * 8> bytes{};
  for (std::size_t i = 0; i < facts.size(); ++i) {
    for (std::size_t b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<unsigned char>(facts[i] >> (8 * b));
  }
  std::array<unsigned char, crypto_shorthash_BYTES> hash{};
  static_assert(sizeof key.bytes == crypto_shorthash_KEYBYTES);
  crypto_shorthash(hash.data(), bytes.data(), bytes.size(), key.bytes.data());
  std::uint64_t value = 0;
  for (unsigned char byte : hash) value = value << 8 | byte;
  // Padded to 16 digits, so leading zeros stay and each tag has the same length; the quotes are
  // part of the tag.
  return fmt::format("\"{:016x}\"", value);
}

Response ranged_file_answer(const OpenedFile& file, const Request& request, HeaderList headers,
                            std::string requested, const EntityTagKey& key) {
  std::string tag = entity_tag(file, key);
  std::optional<std::string_view> range_header = find_header(request.headers, "range");
  std::optional<std::string_view> if_range = find_header(request.headers, "if-range");
  // An if-range matters only beside a range header; alone it changes nothing, as the answer is the
  // whole file anyway.
  const bool whole = !range_header || (if_range && !validator_matches(*if_range, file, tag));
  headers.emplace_back("accept-ranges", "bytes");
  headers.emplace_back("etag", std::move(tag));
  FileBody body{file.handle, 0, file.size};
  body.file_size = file.size;
  body.requested = std::move(requested);
  if (whole) return Response{200, std::move(headers), std::move(body)};
  RangeAsked asked = parse_byte_range(*range_header, file.size);
  if (!asked.range) return range_not_satisfiable(file.size, "");
  if (asked.several) return range_not_satisfiable(file.size, "Cannot serve multipart range requests");
  const ByteRange& range = *asked.range;
  body.offset = range.first;
  // `last` is the last byte sent, not one past it: bytes 0 to 499 of 1000 give a length of 500 and
  // "bytes 0-499/1000".
  body.length = range.last - range.first + 1;
  headers.emplace_back("content-range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                            "/" + std::to_string(file.size));
  return Response{206, std::move(headers), std::move(body)};
}

}  // namespace pellora_sync_server
