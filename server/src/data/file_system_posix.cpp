// The POSIX build is the Linux one: folders are read with getdents64.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "data/file_system.hpp"
#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {
namespace {

// Only reading is ever done; a folder never holds a thread when opened.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Takes the number rather than reading errno, so callers can save it before they build a message.
// ENOENT becomes `gone`, while EMFILE falls through to `fault` and fails the listing.
QueryError query_error(std::string message, int number) {
  return {Error{std::move(message), std::strerror(number)}, failure_kind(std::error_code(number, std::generic_category()))};
}

FileMetadata metadata_from(const struct stat& info) {
  FileMetadata metadata;
  metadata.is_regular = S_ISREG(info.st_mode);
  metadata.is_folder = S_ISDIR(info.st_mode);
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  // Half a second before 1970 is stored as -1 seconds plus 500,000,000 nanoseconds, so taking the
  // seconds alone rounds down there too.
  metadata.modified_seconds = info.st_mtim.tv_sec;  // tv_nsec only ever adds a fraction
  metadata.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return metadata;
}

// Takes the result of an open call: a negative one becomes the error in errno, any other passes to
// the OpenFolder, which closes it.
Query<OpenFolder> adopt_folder(std::string message, int fd) {
  if (fd < 0) {
    int failed = errno;
    return query_error(std::move(message), failed);
  }
  return OpenFolder(fd);
}

EntryType entry_type(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryType::file;
    case DT_DIR: return EntryType::folder;
    case DT_LNK: return EntryType::link;
    // Some file systems give no type. Kept apart from `other` (pipes, sockets, devices), so the
    // caller can tell that it has to query the entry.
    case DT_UNKNOWN: return EntryType::unknown;
    default: return EntryType::other;
  }
}

}  // namespace

OpenFolder::~OpenFolder() {
  // A moved-from folder holds -1, so a descriptor is closed once only.
  if (descriptor_ >= 0) ::close(descriptor_);
}

Query<OpenFolder> open_folder_to_walk(const std::filesystem::path& folder) {
  return adopt_folder("failed to read folder " + quoted_form(folder.native()), ::open(folder.c_str(), kFolderFlags));
}

Query<OpenFolder> open_subfolder(const OpenFolder& parent, const std::string& name, bool follow_link) {
  // O_NOFOLLOW concerns the last component alone, which for an entry name is the whole of it.
  return adopt_folder({}, ::openat(parent.descriptor(), name.c_str(), kFolderFlags | (follow_link ? 0 : O_NOFOLLOW)));
}

Query<FileMetadata> query_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    int failed = errno;
    return query_error("failed to read metadata of " + quoted_form(path.native()), failed);
  }
  return metadata_from(info);
}

Query<FileMetadata> query_metadata(const OpenFolder& folder) {
  struct stat info {};
  if (::fstat(folder.descriptor(), &info) != 0) {
    int failed = errno;
    return query_error({}, failed);
  }
  return metadata_from(info);
}

// Flags of 0 follow a link, so a broken one fails with ENOENT and is classed as `gone`.
Query<FileMetadata> query_metadata_at(const OpenFolder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.descriptor(), name.c_str(), &info, 0) != 0) {
    int failed = errno;
    return query_error({}, failed);
  }
  return metadata_from(info);
}

Query<std::vector<FolderEntry>> read_folder(const OpenFolder& folder) {
  // Straight from the folder's own handle: no second handle and no stream.
  alignas(dirent64) char buffer[32 * 1024];
  std::vector<FolderEntry> entries;
  while (true) {
    // Each call fills the buffer with whole records and moves the descriptor's position; 0 marks
    // the end. The position is not rewound, so a second read of the same OpenFolder goes on from
    // where this one stopped.
    ssize_t count = ::getdents64(folder.descriptor(), buffer, sizeof buffer);
    if (count < 0) {
      int failed = errno;
      if (failed == EINTR) continue;
      // The entries gathered so far are dropped, so a partial list never passes for a whole one.
      return query_error({}, failed);
    }
    if (count == 0) break;
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // Records vary in length. The step comes before the `continue` below, or "." would be looked
      // at forever.
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // getdents64 tells names and types only, hence no metadata.
      entries.push_back({std::string(name), entry_type(entry->d_type), std::nullopt});
    }
  }
  return entries;
}

Query<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder) {
  auto opened = open_folder_to_walk(folder);
  if (auto* failed = std::get_if<QueryError>(&opened)) return std::move(*failed);
  auto entries = read_folder(std::get<OpenFolder>(opened));
  // The read through the handle knows no path, so the message is filled in here.
  if (auto* failed = std::get_if<QueryError>(&entries)) failed->error.message = "failed to read folder " + quoted_form(folder.native());
  return entries;
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  // A path that can't be queried counts as no link.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool is_link_at(const OpenFolder& folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path result = std::filesystem::canonical(path, error);
  if (error) return Error{error.message(), {}};
  return result;
}

}  // namespace pellora_sync_server
