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
#include <vector>

#include "data/file_handle.hpp"
#include "data/shared_folder.hpp"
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

struct SharedFile {
  std::optional<OpenedFile> opened;  // the accepted file, open
  std::filesystem::path canonical;   // where it lies
  std::optional<Error> rejection;    // why not; its cause is the system's text, if any
  std::error_code error;             // the system's error, when the disk refused
  // Refused to wait for the disk before anything but the names' text was judged
  // (and nothing past that logged): ask again where waiting is allowed.
  bool would_wait = false;
};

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
