#pragma once
// One way from requested names to an open file below the shared folder, for
// both download routes and the download path resolution. The names' text is
// judged first, without the disk. The file is then opened once, and the rest
// is asked of that handle: whether it is a regular file, whether it carries the
// hidden attribute, and where it really lies, so no link or junction on the way
// can lead outside the folder and nothing can be swapped in between the checks
// and the read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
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

struct FoundFile {
  OpenedFile opened;                // the accepted file, open
  std::filesystem::path canonical;  // where it lies
};

// The outcome of a lookup: the file, or one refusal that always says why, so
// no outcome can be read as the other or without its reason.
class SharedFile {
 public:
  SharedFile(FoundFile found) : outcome_(std::move(found)) {}
  SharedFile(Refusal refusal) : outcome_(std::move(refusal)) {}

  explicit operator bool() const { return outcome_.index() == 0; }
  // Null unless found.
  const FoundFile* found() const { return std::get_if<FoundFile>(&outcome_); }
  const OpenedFile* opened() const { return found() ? &found()->opened : nullptr; }
  // Null unless refused.
  const Refusal* refusal() const { return std::get_if<Refusal>(&outcome_); }
  bool would_wait() const { return refusal() && refusal()->kind == RefusalKind::would_wait; }

 private:
  std::variant<FoundFile, Refusal> outcome_;
};

// Bounds of a requested path, well past any library's deepest file: a longer
// path names nothing and would only cost work per name, so it is refused
// before any. Counted on the text (bytes, and "/" or "\\" separators) against
// kMostPathBytes and kMostPathNames (server_limits.hpp). The listing walks no
// deeper than kMostPathNames folders, so every listed file's depth is within
// the bound.
bool within_path_bounds(std::string_view path);

// The download route's text rules, with their log events: the names, or why
// the text names no file below the shared folder.
Result<RequestedFile> download_request(std::string_view requested);

// Opens the file `request` names below `folder`, if `policy` accepts it. Blocks,
// unless `waiting` is refused: then it answers only what the system's caches
// tell, and `would_wait` otherwise (always on Windows).
SharedFile open_shared_file(const SharedFolder& folder, const RequestedFile& request, const FilePolicy& policy,
                            Waiting waiting = Waiting::allowed);

// `resolve_download_path` below a folder the caller keeps for many lookups.
Result<std::filesystem::path> resolve_download_path_in(const SharedFolder& shared_dir, std::string_view requested,
                                                       bool allow_linked_folders);

}  // namespace pellora_sync_server
