/*
 * Turns a URL path into a list of plain names, opens the file they lead to and answers with its
 * content, a 304 or a 412. The names are vetted before the lookup starts, and date conditions are
 * judged against the opened file's own modification time. Byte ranges are left to the ranged
 * answer.
 */
#include "routes/file_route.hpp"

#include "pellora_sync_server/file_types.hpp"
#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/vocabulary.hpp"
#include "data/shared_file.hpp"
#include "routes/shared_file_opening.hpp"
#include "http/http_date.hpp"
#include "http/query_param.hpp"
#include "http/ranged_answer.hpp"

namespace pellora_sync_server {
namespace {

// True for "C:" and "c:notes", false for "C" and "1:": one ASCII letter followed directly by a
// colon.
bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// `where` is where the file lies: a link's target names the type.
Response answer_for(const OpenedFile& file, const std::filesystem::path& where, std::string requested,
                    const Request& request, const EntityTagKey& tags) {
  std::string last_modified = format_http_date(file.modified_seconds);
  // Checked before if-modified-since, so a failed precondition gives 412 even when the other
  // header would give 304. A date that doesn't parse is ignored. With a file modified at 1000, a
  // limit of 999 gives 412 and a limit of 1000 goes on.
  if (auto since = find_header(request.headers, "if-unmodified-since")) {
    auto limit = parse_http_date(*since);
    if (limit && file.modified_seconds > *limit) return empty_response(412);
  }
  if (auto since = find_header(request.headers, "if-modified-since")) {
    auto limit = parse_http_date(*since);
    // Equal times count as unmodified: at 1000 against a limit of 1000 the answer is 304.
    if (limit && file.modified_seconds <= *limit) {
      return Response{304, {{"last-modified", last_modified}}, std::string()};
    }
  }
  HeaderList headers = {{"content-type", std::string(content_type_sent_for(path_text(where.filename())))},
                        {"last-modified", std::move(last_modified)}};
  return ranged_file_answer(file, request, std::move(headers), std::move(requested), tags);
}

}  // namespace

std::optional<std::vector<std::string>> static_path_names(std::string_view url_path) {
  if (!within_path_bounds(url_path)) return std::nullopt;
  // Decoded before splitting, so "%2F" separates names just as "/" does and "%2e%2e" is caught as
  // "..". The bounds and UTF-8 checks are made on the decoded text because escapes can stand for
  // any byte.
  std::string decoded = percent_decode(url_path);
  if (!within_path_bounds(decoded) || !is_valid_utf8(decoded)) return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    // The last name has no slash after it; npos + 1 would wrap to 0 and the loop would read the
    // same name forever.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // "/a//./b" therefore gives the names "a" and "b".
    if (name.empty() || name == ".") continue;
    if (name == ".." || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        is_drive_prefix(name)) {
      return std::nullopt;
    }
    names.emplace_back(name);
  }
  return names;
}

boost::asio::awaitable<Response> serve_static_file(std::shared_ptr<const SharedFolder> shared_folder,
                                                   std::shared_ptr<const EntityTagKey> tags, std::string url_path,
                                                   Request request) {
  auto names = static_path_names(url_path);
  if (!names) co_return empty_response(404);
  // The file as the client named it, for the activity board.
  std::string joined;
  // Has to be built before the names are moved into `requested` below.
  for (const std::string& name : *names) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  // Named: GCC 12 destroys a temporary argument of a coroutine inside co_await twice.
  RequestedFile requested{std::move(url_path), std::move(*names)};
  FilePolicy policy = static_policy();
  std::filesystem::path where;
  LookupOutcome lookup = co_await open_without_blocking(std::move(shared_folder), std::move(requested), policy, &where);
  if (lookup) co_return answer_for(lookup.value(), where, std::move(joined), request, *tags);
  const Refusal& refusal = lookup.error();
  // Only a failed read is an error for the log; other refusals are just answered.
  if (refusal.kind == RefusalKind::failed) server_log().error("Failed to read file: {}", refusal.message);
  co_return refusal_answer(refusal, FileRules::static_file);
}

}  // namespace pellora_sync_server
