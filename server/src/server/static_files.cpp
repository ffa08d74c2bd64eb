/*
 * Turns a URL path into an answer for one file below a root folder. The decoded path is split into
 * plain names, refused with 404 before any disk access if a name could lead elsewhere, and looked
 * up on the blocking pool. The lookup first opens without following links and falls back to full
 * link resolution only when that is needed. Its result is a found file, a missing one or a system
 * error, which become a conditional or ranged answer, 404 or a logged 500.
 */
#include "server/static_files.hpp"

#include <algorithm>
#include <cerrno>
#include <variant>

#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/vocabulary.hpp"
#include "data/file_system.hpp"
#include "server/blocking.hpp"
#include "server/content_types.hpp"
#include "server/http_date.hpp"
#include "server/query_param.hpp"
#include "server/ranged_answer.hpp"

namespace pellora_sync_server {
namespace {

struct Missing {};
struct Found {
  OpenedFile file;
  // The last component of what was opened, after links and index.html are resolved when they
  // apply, so the content type follows the real file and not the URL.
  std::string name;
};
using Lookup = std::variant<Found, Missing, std::error_code>;

// Errors that mean the path cannot be served, a refused permission among them, give a plain 404.
// Any other code, such as EIO or EMFILE, stays an error and ends as a logged 500.
bool means_missing(const std::error_code& error) {
  switch (error.value()) {
    case ENOENT: case ENOTDIR: case EACCES: case EPERM: case ELOOP: case ENAMETOOLONG:
    case ENODEV: case ENXIO: return true;
    default: return false;
  }
}

// Compares whole path components, so with root /srv/web the file /srv/web2/a is outside although
// the text matches. Both paths must be canonical, since ".." or a link would defeat the
// comparison.
bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& root) {
  auto [root_end, file_end] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end();
}

Lookup failure(const std::error_code& error) {
  if (means_missing(error)) return Missing{};
  return error;
}

// A regular file or its folder's index.html; anything else is missing.
Lookup found_or_missing(std::optional<OpenedFile> opened, const std::error_code& error, std::string name) {
  if (!opened) return failure(error);
  if (!opened->is_regular) return Missing{};
  return Found{std::move(*opened), std::move(name)};
}

// Below the root's handle with no link on the way: nothing can lead outside.
// None when a link lies on the way.
std::optional<Lookup> find_unlinked(const std::filesystem::path& root, const std::vector<std::string>& names) {
  std::error_code error;
  std::optional<FileHandle> folder = open_folder(root, error);
  if (!folder) return failure(error);
  std::filesystem::path relative;
  for (const std::string& name : names) relative /= path_from_text(name);
  // No names, as for "/", means the root folder itself.
  if (relative.empty()) relative = ".";
  std::optional<OpenedFile> opened = open_beneath(*folder, relative, error);
  if (opened && opened->is_directory) {
    relative /= "index.html";
    opened = open_beneath(*folder, relative, error);
  }
  // Only this case hands over to find_through_links; other errors are final here.
  if (!opened && needs_full_resolution(error)) return std::nullopt;
  return found_or_missing(std::move(opened), error, path_text(relative.filename()));
}

// Resolves links, serves only a target inside the root (a link must not expose
// the rest of the disk), and opens exactly the file that was checked.
Lookup find_through_links(const std::filesystem::path& root, const std::vector<std::string>& names) {
  std::error_code error;
  // The root may itself be reached through a link, so it is resolved too; otherwise no resolved
  // target would begin with it.
  std::filesystem::path canonical_root = std::filesystem::canonical(root, error);
  if (error) return failure(error);
  std::filesystem::path requested = root;
  for (const std::string& name : names) requested /= path_from_text(name);
  std::filesystem::path target = std::filesystem::canonical(requested, error);
  if (error) return failure(error);
  if (std::filesystem::is_directory(target, error)) {
    // Resolved again because index.html may be a link of its own, and the check below must see
    // where it finally leads.
    target = std::filesystem::canonical(target / "index.html", error);
    if (error) return failure(error);
  }
  if (!lies_inside(target, canonical_root)) return Missing{};
  auto seen = read_metadata(target);
  if (!seen) return Missing{};
  // Device and inode tie the opened file to the path that passed the check, in case the name has
  // come to stand for another file since.
  auto opened = open_same_file(target, seen.value().id.device, seen.value().id.inode, error);
  return found_or_missing(std::move(opened), error, path_text(target.filename()));
}

Lookup find_file(const std::filesystem::path& root, const std::vector<std::string>& names) {
  if (auto unlinked = find_unlinked(root, names)) return std::move(*unlinked);
  return find_through_links(root, names);
}

// A name like "C:" can replace the path it is appended to on Windows. The test runs on every
// platform, so "a:b" is refused everywhere.
bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// If-Unmodified-Since is checked first, so a 412 wins over a 304. A date that does not parse is
// ignored. For a file modified at second 1000, If-Modified-Since of 1000 gives 304 and 999 gives
// the file.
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
                        {"last-modified", last_modified}};
  return ranged_file_answer(file, request, std::move(headers));
}

}  // namespace

// Decoding comes before splitting, so an encoded slash separates names and an encoded ".." is
// caught. "/a//./b%2Fc" gives a, b, c; "/a/../b" is refused, not resolved; "/" gives an empty
// list.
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
  // Capturing by reference works because root and names live in the coroutine's frame, which is
  // suspended until the lookup's result arrives. The parameters are taken by value for the same
  // reason.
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
