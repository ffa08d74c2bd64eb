#include "server/static_files.hpp"

#include <algorithm>
#include <cerrno>
#include <variant>

#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/vocabulary.hpp"
#include "server/blocking.hpp"
#include "server/byte_range.hpp"
#include "server/content_types.hpp"
#include "server/http_date.hpp"
#include "server/query_param.hpp"

namespace pellora_sync_server {
namespace {

constexpr std::size_t kChunkSize = 65536;

struct Missing {};
struct Found {
  OpenedFile file;
  std::string name;
};
using Lookup = std::variant<Found, Missing, std::error_code>;

bool means_missing(const std::error_code& error) {
  switch (error.value()) {
    case ENOENT: case ENOTDIR: case EACCES: case EPERM: case ELOOP: case ENAMETOOLONG: return true;
    default: return false;
  }
}

bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& root) {
  auto [root_end, file_end] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end();
}

Lookup failure(const std::error_code& error) {
  if (means_missing(error)) return Missing{};
  return error;
}

// Opens the file, or a directory's index.html, and only when its target lies
// inside the root: a link must not expose the rest of the disk.
Lookup find_file(const std::filesystem::path& root, const std::vector<std::string>& names) {
  std::error_code error;
  std::filesystem::path canonical_root = std::filesystem::canonical(root, error);
  if (error) return failure(error);
  std::filesystem::path requested = root;
  for (const std::string& name : names) requested /= path_from_text(name);
  std::filesystem::path target = std::filesystem::canonical(requested, error);
  if (error) return failure(error);
  if (std::filesystem::is_directory(target, error)) {
    target = std::filesystem::canonical(target / "index.html", error);
    if (error) return failure(error);
  }
  if (!lies_inside(target, canonical_root)) return Missing{};
  auto opened = open_for_reading(target, error);
  if (!opened) return failure(error);
  if (!opened->is_regular) return Missing{};
  return Found{std::move(*opened), path_text(target.filename())};
}

bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

Response range_not_satisfiable(std::uint64_t size, std::string body) {
  return Response{416, {{"content-range", "bytes */" + std::to_string(size)}}, std::move(body)};
}

Response answer_for(const Found& found, const Request& request) {
  const OpenedFile& file = found.file;
  std::string last_modified = format_http_date(file.modified_seconds);
  if (auto since = find_header(request.headers, "if-unmodified-since")) {
    auto limit = parse_http_date(*since);
    if (limit && file.modified_seconds > *limit) return empty_response(412);
  }
  if (auto since = find_header(request.headers, "if-modified-since")) {
    auto limit = parse_http_date(*since);
    if (limit && file.modified_seconds <= *limit) {
      return Response{304, {{"last-modified", last_modified}}, std::string()};
    }
  }
  HeaderList headers = {{"content-type", std::string(static_content_type(found.name))},
                        {"accept-ranges", "bytes"},
                        {"last-modified", last_modified}};
  FileBody body{file.handle, 0, file.size, kChunkSize};
  unsigned status = 200;
  if (auto range_header = find_header(request.headers, "range")) {
    auto ranges = parse_byte_ranges(*range_header, file.size);
    if (!ranges) return range_not_satisfiable(file.size, "");
    if (ranges->size() > 1) return range_not_satisfiable(file.size, "Cannot serve multipart range requests");
    const ByteRange& range = ranges->front();
    body.offset = range.first;
    body.length = range.last - range.first + 1;
    headers.emplace_back("content-range", "bytes " + std::to_string(range.first) + "-" +
                                              std::to_string(range.last) + "/" + std::to_string(file.size));
    status = 206;
  }
  return Response{status, std::move(headers), std::move(body)};
}

}  // namespace

std::optional<std::vector<std::string>> static_path_names(std::string_view url_path) {
  std::string decoded = percent_decode(url_path);
  if (!is_valid_utf8(decoded)) return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == ".." || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        is_drive_prefix(name)) {
      return std::nullopt;
    }
    names.emplace_back(name);
  }
  return names;
}

boost::asio::awaitable<Response> serve_static_file(std::filesystem::path root, std::string url_path,
                                                   Request request) {
  auto names = static_path_names(url_path);
  if (!names) co_return empty_response(404);
  auto find = [&]() -> Result<Lookup> { return find_file(root, *names); };
  Result<Lookup> lookup = co_await on_blocking_pool(std::move(find));
  if (!lookup) {
    server_log().error("Failed to read file: {}", lookup.error().message);
    co_return empty_response(500);
  }
  if (std::holds_alternative<Missing>(lookup.value())) co_return empty_response(404);
  if (const auto* error = std::get_if<std::error_code>(&lookup.value())) {
    server_log().error("Failed to read file: {}", error->message());
    co_return empty_response(500);
  }
  co_return answer_for(std::get<Found>(lookup.value()), request);
}

}  // namespace pellora_sync_server
