#pragma once
// The library listing: which files of the shared directory the phone may fetch,
// and the sharing configuration a server is started with.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

inline constexpr std::uint16_t SHARING_PORT = 41324;

struct SharingConfig {
  std::filesystem::path shared_dir;         // empty: no folder chosen
  std::vector<std::string> selected_roots;  // path prefixes; empty limits nothing
  std::uint16_t port = SHARING_PORT;
  bool allow_linked_folders = false;
};

// A configuration for `shared_dir` with no selection, the sharing port and no
// linked-folder exception.
SharingConfig make_sharing_config(std::filesystem::path shared_dir);
SharingConfig with_selected_roots(SharingConfig config, std::vector<std::string> roots);

struct ListedFile {
  std::string path;  // relative, "/"-separated
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;  // ms since 1970 UTC, whole seconds

  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// Walks `shared_dir` depth first in UTF-8 byte order of names and keeps every
// file that the download path resolution accepts. Blocks until done.
Result<std::vector<ListedFile>> list_shared_files(const std::filesystem::path& shared_dir,
                                                  bool allow_linked_folders);

// The same on at most `threads` threads.
Result<std::vector<ListedFile>> list_shared_files_on(const std::filesystem::path& shared_dir,
                                                     bool allow_linked_folders, unsigned threads);

// The same, adding 1 to `found` for every file listed, while the scan runs.
Result<std::vector<ListedFile>> list_shared_files_counting(const std::filesystem::path& shared_dir,
                                                           bool allow_linked_folders,
                                                           std::atomic<std::uint64_t>& found);

// A scan's records with what it found beside them, for the desktop page.
struct LibraryListing {
  std::vector<ListedFile> files;
  // Listed files whose data a cloud provider keeps online only (Windows): each
  // download fetches one to this computer's disk. Always 0 elsewhere.
  std::uint64_t online_only = 0;
};

// `list_shared_files_counting`, with the count of online-only files.
Result<LibraryListing> list_library(const std::filesystem::path& shared_dir, bool allow_linked_folders,
                                    std::atomic<std::uint64_t>& found);

Result<ListedFile> make_listed_file(const std::filesystem::path& shared_dir,
                                    const std::filesystem::path& file);

std::vector<ListedFile> filter_by_selected_roots(std::vector<ListedFile> files,
                                                 const std::vector<std::string>& roots);

// The compact JSON array: [{"path":…,"size":…,"last_modified":…},…]
std::string listed_files_json(const std::vector<ListedFile>& files);

}  // namespace pellora_sync_server
