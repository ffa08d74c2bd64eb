/*
 * Turns a shared directory into records of relative path, size and modification time, and such
 * records into JSON. During a scan, walk, visit and descend call each other down the tree and hand
 * candidate files to consider_file, which filters them by name and attribute, asks the download
 * path resolution about them and then appends a record. A skipped entry does not end the scan, but
 * an Error from any step travels up the recursion and replaces the whole list. Selecting by root
 * is a separate filter over finished records.
 */
#include "pellora_sync_server/listing.hpp"

#include <algorithm>
#include <iostream>
#include <optional>

#include <boost/json.hpp>

#include "data/download_path_known.hpp"
#include "data/file_system.hpp"
#include "data/listing_walk.hpp"
#include "pellora_sync_server/download_path.hpp"
#include "pellora_sync_server/file_types.hpp"
#include "pellora_sync_server/utf8.hpp"

namespace pellora_sync_server {
namespace {

// Seconds become milliseconds, so 5 is stored as 5000. A negative time is refused first, because
// the cast to an unsigned type would turn it into a huge number.
Result<ListedFile> listed_file_from(std::string relative, const FileMetadata& metadata) {
  if (metadata.modified_seconds < 0) return Error{"modification time is before 1970-01-01", {}};
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return ListedFile{std::move(relative), metadata.size, static_cast<std::uint64_t>(metadata.modified_seconds) * 1000};
}

// The relative text of `file` below `shared_dir`, component by component.
Result<std::string> relative_text(const std::filesystem::path& shared_dir, const std::filesystem::path& file) {
  // For /music and /music/Rock/a.mp3 the comparison uses up the directory and leaves file_rest at
  // Rock, which gives Rock/a.mp3. Comparing components instead of characters keeps /music2/a.mp3
  // from counting as below /music.
  auto [dir_end, file_rest] = std::mismatch(shared_dir.begin(), shared_dir.end(), file.begin(), file.end());
  // A trailing separator on the shared directory leaves one empty component.
  if (dir_end != shared_dir.end() && !(std::next(dir_end) == shared_dir.end() && dir_end->empty())) {
    return Error{"path " + path_text(file) + " is not below " + path_text(shared_dir), {}};
  }
  std::filesystem::path relative;
  for (auto it = file_rest; it != file.end(); ++it) relative /= *it;
  return path_text(relative);
}

// Walks one scan depth first and collects the records.
class Scan {
 public:
  Scan(const std::filesystem::path& shared_dir, bool allow_linked_folders, ResolutionMode mode)
      : shared_dir_(shared_dir), allow_linked_folders_(allow_linked_folders), mode_(mode) {}

  Result<std::vector<ListedFile>> run() {
    auto root = read_metadata(shared_dir_);
    // A root that cannot be read or is not a folder gives an empty list, not an error.
    if (!root || !root.value().is_folder) return std::vector<ListedFile>{};
    if (mode_ == ResolutionMode::reuse_walk_facts) {
      std::error_code error;
      std::filesystem::path canonical_root = std::filesystem::canonical(shared_dir_, error);
      if (!error) canonical_root_ = std::move(canonical_root);
    }
    // The root counts as an ancestor too, so descend also refuses a link that leads back to it.
    ancestors_.push_back(root.value().id);
    if (auto failed = walk(shared_dir_, "", false); failed) return *failed;
    return std::move(records_);
  }

 private:
  // The error that fails the whole listing, if any.
  std::optional<Error> walk(const std::filesystem::path& folder, const std::string& relative_folder,
                            bool link_crossed) {
    auto entries = read_folder(folder);
    // An unreadable folder costs only its own files: returning no error lets the walk go on with
    // its siblings.
    if (!entries) {
      std::cerr << "cannot read folder " << path_text(folder) << ": " << entries.error().cause << '\n';
      return std::nullopt;
    }
    // Makes the order independent of the file system. It is walk order, not order by full path:
    // folder "a" sorts before "a.mp3", so a/x.mp3 is listed ahead of a.mp3 although "." sorts
    // before "/".
    std::sort(entries.value().begin(), entries.value().end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : entries.value()) {
      if (!is_valid_utf8(entry.name)) continue;  // such a name is never listed, nor what lies below it
      std::filesystem::path path = folder / path_from_text(entry.name);
      std::string relative = relative_folder + entry.name;
      if (auto failed = visit(entry, path, relative, link_crossed); failed) return failed;
    }
    return std::nullopt;
  }

  // Folders, links and entries of unknown type need their metadata read to tell what they lead to;
  // a plain file goes on without it, so that the name tests can drop it cheaply. Once a link is
  // met, link_crossed stays true for everything below it.
  std::optional<Error> visit(const FolderEntry& entry, const std::filesystem::path& path,
                             const std::string& relative, bool link_crossed) {
    const bool entry_is_link = entry.type == EntryType::link || (entry.type == EntryType::unknown && is_link(path));
    if (entry.type == EntryType::folder || entry_is_link || entry.type == EntryType::unknown) {
      auto metadata = read_metadata(path);
      if (!metadata) return std::nullopt;  // broken links and vanished entries are skipped
      if (metadata.value().is_folder) return descend(path, relative, link_crossed || entry_is_link, metadata.value());
      if (!metadata.value().is_regular) return std::nullopt;
      return consider_file(path, relative, link_crossed || entry_is_link, metadata.value());
    }
    if (entry.type != EntryType::file) return std::nullopt;
    return consider_file(path, relative, link_crossed, std::nullopt);
  }

  std::optional<Error> descend(const std::filesystem::path& path, const std::string& relative, bool link_crossed,
                               const FileMetadata& folder) {
    // The ids are those of the folders on the current path only, since each is popped after its
    // walk. A folder reached by two separate links is therefore listed under both; only a cycle is
    // refused.
    if (std::find(ancestors_.begin(), ancestors_.end(), folder.id) != ancestors_.end()) {
      // Following it would find the same files again under ever longer paths.
      std::cerr << "not following folder link " << path_text(path) << ": it leads back to one of its own parent folders\n";
      return std::nullopt;
    }
    ancestors_.push_back(folder.id);
    auto failed = walk(path, relative + '/', link_crossed);
    ancestors_.pop_back();
    return failed;
  }

  // `metadata` is the file's, when the walk already had to read it.
  std::optional<Error> consider_file(const std::filesystem::path& path, const std::string& relative, bool link_crossed,
                                     std::optional<FileMetadata> metadata) {
    // The text tests first: they are free, and every test here only skips.
    if (has_hidden_component(relative) || !is_syncable_file(path_text(path))) return std::nullopt;
    if (has_hidden_attribute(path)) return std::nullopt;
    if (!resolves(relative, link_crossed)) return std::nullopt;

    // Plain files are read only after passing every test. A failure at this point ends the whole
    // listing with an error, where visit would have skipped the entry.
    if (!metadata) {
      auto read = read_metadata(path);
      if (!read) return read.error();
      metadata = read.value();
    }
    auto record = listed_file_from(relative, *metadata);
    if (!record) return record.error();
    records_.push_back(std::move(record).value());
    return std::nullopt;
  }

  bool resolves(const std::string& relative, bool link_crossed) {
    if (mode_ == ResolutionMode::plain) {
      return resolve_download_path(shared_dir_, relative, allow_linked_folders_).ok();
    }
    KnownFacts known;
    // Names with a "\" or a drive-like start would be split differently from how
    // the walk reached them; only the plain resolution answers those.
    const bool splits_like_walk =
        relative.find('\\') == std::string::npos && !(relative.size() >= 2 && relative[1] == ':');
    if (splits_like_walk) {
      // Holds because consider_file runs the name and hidden-attribute tests before it calls this
      // method; moving the call ahead of them would make the claim false.
      known.file_checks_passed = true;
      known.canonical_root = canonical_root_;
      known.no_link_crossed = !link_crossed;
    }
    return resolve_download_path_known(shared_dir_, relative, allow_linked_folders_, known).ok();
  }

  // A reference, so the path given to the constructor must outlive the scan.
  const std::filesystem::path& shared_dir_;
  const bool allow_linked_folders_;
  const ResolutionMode mode_;
  std::optional<std::filesystem::path> canonical_root_;
  std::vector<FileId> ancestors_;
  std::vector<ListedFile> records_;
};

}  // namespace

SharingConfig make_sharing_config(std::filesystem::path shared_dir) {
  SharingConfig config;
  config.shared_dir = std::move(shared_dir);
  return config;
}

SharingConfig with_selected_roots(SharingConfig config, std::vector<std::string> roots) {
  config.selected_roots = std::move(roots);
  return config;
}

Result<std::vector<ListedFile>> list_shared_files_with(const std::filesystem::path& shared_dir,
                                                       bool allow_linked_folders, ResolutionMode mode) {
  if (shared_dir.empty()) return std::vector<ListedFile>{};
  return Scan(shared_dir, allow_linked_folders, mode).run();
}

Result<std::vector<ListedFile>> list_shared_files(const std::filesystem::path& shared_dir, bool allow_linked_folders) {
  return list_shared_files_with(shared_dir, allow_linked_folders, ResolutionMode::reuse_walk_facts);
}

// Makes no name, hidden or resolution test, unlike a scan; it fails only on metadata, a file
// outside shared_dir or a time before 1970.
Result<ListedFile> make_listed_file(const std::filesystem::path& shared_dir, const std::filesystem::path& file) {
  auto metadata = read_metadata(file);
  if (!metadata) return metadata.error();
  auto relative = relative_text(shared_dir, file);
  if (!relative) return relative.error();
  return listed_file_from(std::move(relative).value(), metadata.value());
}

// Roots are compared as plain text prefixes: "Rock/" keeps Rock/a.mp3 only, while "Rock" would
// keep Rockabilly/b.mp3 as well.
std::vector<ListedFile> filter_by_selected_roots(std::vector<ListedFile> files, const std::vector<std::string>& roots) {
  if (roots.empty()) return files;
  std::erase_if(files, [&](const ListedFile& file) {
    return std::none_of(roots.begin(), roots.end(), [&](const std::string& root) { return file.path.starts_with(root); });
  });
  return files;
}

std::string listed_files_json(const std::vector<ListedFile>& files) {
  boost::json::array array;
  array.reserve(files.size());
  for (const ListedFile& file : files) {
    array.push_back(boost::json::object{{"path", file.path}, {"size", file.size}, {"last_modified", file.last_modified}});
  }
  return boost::json::serialize(array);
}

}  // namespace pellora_sync_server
