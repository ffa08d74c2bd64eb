#include "http/ranged_answer.hpp"

#include <optional>

#include <fmt/format.h>

#include "http/byte_range.hpp"
#include "http/http_date.hpp"

namespace pellora_sync_server {
namespace {

// An entity tag must match strongly; a date must be the modification time itself.
bool validator_matches(std::string_view validator, const OpenedFile& file) {
  validator = trim_header_value(validator);
  if (validator.starts_with('"') || validator.starts_with("W/")) return validator == entity_tag(file);
  std::optional<std::int64_t> date = parse_http_date(validator);
  return date && *date == file.modified_seconds;
}

Response range_not_satisfiable(std::uint64_t size, std::string body) {
  return Response{416, {{"content-range", "bytes */" + std::to_string(size)}}, std::move(body)};
}

}  // namespace

std::string entity_tag(const OpenedFile& file) {
  // The modification time can be put back (a tagger that keeps it, `cp -p`,
  // `rsync -t`); which file this is and when it last changed can't.
  return fmt::format("\"{:x}-{:x}-{}-{}.{}-{}.{}\"", file.device, file.inode, file.size, file.modified_seconds,
                     file.modified_nanoseconds, file.changed_seconds, file.changed_nanoseconds);
}

Response ranged_file_answer(const OpenedFile& file, const Request& request, HeaderList headers) {
  headers.emplace_back("accept-ranges", "bytes");
  headers.emplace_back("etag", entity_tag(file));
  FileBody body{file.handle, 0, file.size};
  std::optional<std::string_view> range_header = find_header(request.headers, "range");
  std::optional<std::string_view> if_range = find_header(request.headers, "if-range");
  if (!range_header || (if_range && !validator_matches(*if_range, file))) {
    return Response{200, std::move(headers), std::move(body)};
  }
  RangeAsked asked = parse_byte_range(*range_header, file.size);
  if (!asked.range) return range_not_satisfiable(file.size, "");
  if (asked.several) return range_not_satisfiable(file.size, "Cannot serve multipart range requests");
  const ByteRange& range = *asked.range;
  body.offset = range.first;
  body.length = range.last - range.first + 1;
  headers.emplace_back("content-range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                            "/" + std::to_string(file.size));
  return Response{206, std::move(headers), std::move(body)};
}

}  // namespace pellora_sync_server
