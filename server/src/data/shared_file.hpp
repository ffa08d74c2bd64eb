#pragma once
// One way from requested names to an open file below the shared folder, for
// both file routes (the download route, the static files) and the download
// path resolution. The names' text is judged first, without the disk. The file
// is then opened once, and the rest is asked of that handle: whether it is a
// regular file, whether it carries the hidden attribute, and where it really
// lies, so no link or junction on the way can lead outside the folder and
// nothing can be swapped in between the checks and the read.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data/file_handle.hpp"
#include "data/shared_folder.hpp"
#include "pellora_sync_server/server_limits.hpp"
#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

enum class FileRules {
  download,     // a syncable, visible file, by the download path resolution (with its log events)
  static_file,  // any visible regular file; a folder answers with its index.html
};

struct FilePolicy {
  FileRules rules = FileRules::download;
  bool allow_linked_folders = false;  // download: a folder link at the top may lead outside
  bool fetch_cloud_data = true;       // to be read: a file kept by a cloud provider is fetched now
};

inline FilePolicy download_policy(bool allow_linked_folders) { return {FileRules::download, allow_linked_folders, true}; }
inline FilePolicy static_policy() { return {FileRules::static_file, false, true}; }

// Names whose text has passed the route's rules, or, for the static rules,
// that the lookup judges by their text first. The download rules' text test
// (hidden names among them) is download_request's, run once.
struct RequestedFile {
  std::string text;                // as the client wrote it, for the log
  std::vector<std::string> names;  // plain names below the shared folder, in order
};

// Why no file was given, in kinds the routes answer alike.
enum class RefusalKind {
  rejected,    // the rules refuse the name, its type or its place
  missing,     // no regular file there, or none this process may read
  would_wait,  // the system would have waited for the disk: ask again where waiting is allowed
  busy,        // another program holds the file for now (a lease, an exclusive open): try later
  failed,      // the system failed otherwise
};

struct Refusal {
  RefusalKind kind = RefusalKind::rejected;
  std::string message;    // for the log; the system's text when the disk refused
  std::error_code error;  // the system's error, if any
};

// The outcome of a lookup: the open file, or one refusal that always says why,
// so no outcome can be read as the other or without its reason.
using LookupOutcome = Result<OpenedFile, Refusal>;

// Refused only because the system would have waited for the disk.
inline bool would_wait(const LookupOutcome& outcome) {
  return !outcome && outcome.error().kind == RefusalKind::would_wait;
}

// Bounds of a requested path, well past any library's deepest file: a longer
// path names nothing and would only cost work per name, so it is refused
// before any. Counted on the text (bytes, and "/" or "\\" separators) against
// kMostPathBytes and kMostPathNames (server_limits.hpp). The listing walks no
// deeper than kMostPathNames folders, so every listed file's depth is within
// the bound.
bool within_path_bounds(std::string_view path);

// The download route's text rules, with their log events: the names, or why
// the text names no file below the shared folder (a `rejected` refusal).
Result<RequestedFile, Refusal> download_request(std::string_view requested);

// Opens the file `request` names below `shared_folder`, if `policy` accepts it.
// Blocks, unless `waiting` is refused: then it answers only what the system's
// caches tell, and `would_wait` otherwise (always on Windows). Where the file
// lies (its canonical path) is named into `where` when one is given: naming it
// costs a join at least, so only a caller that reads it asks.
LookupOutcome open_shared_file(const SharedFolder& shared_folder, const RequestedFile& request,
                               const FilePolicy& policy, Waiting waiting = Waiting::allowed,
                               std::filesystem::path* where = nullptr);

// `resolve_download_path` below a folder the caller keeps for many lookups.
Result<std::filesystem::path> resolve_download_path_in(const SharedFolder& shared_folder, std::string_view requested,
                                                       bool allow_linked_folders);

}  // namespace pellora_sync_server
