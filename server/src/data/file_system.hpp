#pragma once
// The few file system queries the data layer needs, behind one small interface
// with a POSIX and a Windows implementation.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "pellora_sync_server/vocabulary.hpp"

#ifdef _WIN32
#include "data/windows_file_times.hpp"
#endif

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

// A failed query: the error's cause is the system's error text. Queries
// relative to an open folder leave the message empty: the walk names the entry.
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
  // What the folder listing itself tells of a file that is no link (Windows'
  // enumeration gives size, times and attributes), so the walk needs no query
  // of its own for it; none where the listing gives names and types only.
  std::optional<FileMetadata> metadata;
  bool hidden = false;  // the entry's own hidden attribute, where `metadata` is given
  bool online_only = false;  // a cloud provider keeps its data (Windows); see is_online_only
};

#ifdef _WIN32
// Win32 opens nothing relative to a folder handle: the folder's extended-length
// path stands in for one, with what opening it told about the folder. Its path
// is the only per-level text the walk keeps there, bounded by its depth limit
// and the system's 32,767-character paths.
struct FolderDescriptor {
  std::filesystem::path path;
  FileMetadata metadata;
  TimeCorrection time;  // for the times of its entries
};
#else
using FolderDescriptor = int;
#endif

// A folder held open while the walk reads it: its entries are queried relative
// to it, so each query looks up one name instead of the whole path, and no
// folder on the way can be swapped for a link under the walk. It knows no path
// of its own: the walk builds path text only for records and lines.
class OpenFolder {
 public:
  explicit OpenFolder(FolderDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  OpenFolder(OpenFolder&& other) noexcept : descriptor_(std::exchange(other.descriptor_, FolderDescriptor{})) {
#ifndef _WIN32
    other.descriptor_ = -1;
#endif
  }
  OpenFolder& operator=(OpenFolder&&) = delete;
  ~OpenFolder();
  const FolderDescriptor& descriptor() const { return descriptor_; }

 private:
  FolderDescriptor descriptor_;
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
Query<std::vector<FolderEntry>> read_folder(const OpenFolder& folder);
Query<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder);

// Whether the path itself (not followed) is a symbolic link or junction.
bool is_link(const std::filesystem::path& path);

#ifdef _WIN32
// How many files and folders the queries of this process have opened, so tests
// can count what a listing costs.
std::uint64_t metadata_opens();

// The path with every short 8.3 name (SECRE~1) spelt out; the path itself when
// that can't be done.
std::filesystem::path with_long_names(const std::filesystem::path& path);
#endif

// Reads one folder by its path; the listing can take one so tests fail a chosen
// folder with a chosen error.
using FolderReader = std::function<Query<std::vector<FolderEntry>>(const std::filesystem::path& folder)>;

// Absolute, with every link and junction resolved and no "." or ".." left; on
// Windows the extended-length form (\\?\C:\...) with the names as stored on
// disk. The error's message is the system's error text.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace pellora_sync_server
