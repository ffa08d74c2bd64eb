#pragma once
// The few file system queries the data layer needs, behind one small interface
// with a POSIX and a Windows implementation.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// Identifies a folder on disk, so the walk can tell when a link leads back up.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileMetadata {
  bool is_regular = false;
  bool is_folder = false;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // whole seconds since 1970, rounded down
  FileId id;
};

// How the listing treats a failed query. A folder it may not read and an entry
// that is gone are left out; so is an entry the folder listing gives but no
// query by its name reaches (Windows, for names it forbids), with one line.
// Anything else (out of handles or memory, an I/O error) fails the listing,
// since a partial list makes a mirroring phone delete the tracks it no longer sees.
enum class FailureKind { denied, gone, unreachable, fault };

FailureKind failure_kind(std::error_code error);

// A failed query: the error's cause is the system's error text.
struct QueryError {
  Error error;
  FailureKind kind = FailureKind::fault;
};

template <class T>
using Query = std::variant<T, QueryError>;

// After following links.
Query<FileMetadata> query_metadata(const std::filesystem::path& path);
// The same, for callers that only pass the error on.
Result<FileMetadata> read_metadata(const std::filesystem::path& path);

enum class EntryType { file, folder, link, other, unknown };

struct FolderEntry {
  std::string name;  // the raw bytes of the name
  EntryType type;    // as the folder listing reports it, links not followed
};

// A folder held open while the walk reads it: its entries are queried relative
// to it, so each query looks up one name instead of the whole path, and no
// folder on the way can be swapped for a link under the walk.
class OpenFolder {
 public:
  OpenFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  OpenFolder(OpenFolder&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  OpenFolder& operator=(OpenFolder&&) = delete;
  ~OpenFolder();
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }  // -1 where the platform queries by path

 private:
  std::filesystem::path path_;
  int fd_;
};

// Opens a folder by its path, following links.
Query<OpenFolder> open_folder_to_walk(const std::filesystem::path& folder);

// Opens the entry `name` of `parent` as a folder. Without `follow_link` a link
// in that name fails the open (`errc::too_many_symbolic_link_levels`).
Query<OpenFolder> open_subfolder(const OpenFolder& parent, const std::string& name, bool follow_link);

// The open folder's own metadata.
Query<FileMetadata> query_metadata(const OpenFolder& folder);

// The metadata of the entry `name` of `folder`, after following links.
Query<FileMetadata> query_metadata_at(const OpenFolder& folder, const std::string& name);

// Whether the entry `name` of `folder` (not followed) is a symbolic link or junction.
bool is_link_at(const OpenFolder& folder, const std::string& name);

// `has_hidden_attribute` for the entry `name` of `folder`.
bool has_hidden_attribute_at(const OpenFolder& folder, const std::string& name);

#ifndef _WIN32
// `has_hidden_attribute` for an open file.
bool has_hidden_attribute_of(int fd);
#endif

// The entries of one folder, without "." and "..", in no particular order.
Query<std::vector<FolderEntry>> read_folder(OpenFolder& folder);
Query<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder);

// Whether the path itself (not followed) is a symbolic link or junction.
bool is_link(const std::filesystem::path& path);

// Reads one folder by its path; the listing can take one so tests fail a chosen
// folder with a chosen error.
using FolderReader = std::function<Query<std::vector<FolderEntry>>(const std::filesystem::path& folder)>;

// Absolute, with every link and junction resolved and no "." or ".." left; on
// Windows the extended-length form (\\?\C:\...) with the names as stored on
// disk. The error's message is the system's error text.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace pellora_sync_server
