#include "pellora_sync_server/listing.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <optional>

#include "data/download_path_known.hpp"
#include "data/file_system.hpp"
#include "data/listing_walk.hpp"
#include "pellora_sync_server/download_path.hpp"
#include "pellora_sync_server/file_types.hpp"
#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {
namespace {

Result<ListedFile> listed_file_from(std::string relative, const FileMetadata& metadata) {
  if (metadata.modified_seconds < 0) return Error{"modification time is before 1970-01-01", {}};
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return ListedFile{std::move(relative), metadata.size, static_cast<std::uint64_t>(metadata.modified_seconds) * 1000};
}

// The relative text of `file` below `shared_dir`, component by component.
Result<std::string> relative_text(const std::filesystem::path& shared_dir, const std::filesystem::path& file) {
  auto [dir_end, file_rest] = std::mismatch(shared_dir.begin(), shared_dir.end(), file.begin(), file.end());
  // A trailing separator on the shared directory leaves one empty component.
  if (dir_end != shared_dir.end() && !(std::next(dir_end) == shared_dir.end() && dir_end->empty())) {
    return Error{"path " + path_text(file) + " is not below " + path_text(shared_dir), {}};
  }
  std::filesystem::path relative;
  for (auto it = file_rest; it != file.end(); ++it) relative /= *it;
  return path_text(relative);
}

// A folder's entries in ascending byte order of their names; an unreadable
// folder is reported on standard error and counts as empty.
std::optional<std::vector<FolderEntry>> read_sorted_folder(const std::filesystem::path& folder) {
  auto entries = read_folder(folder);
  if (!entries) {
    print_error_line(kDataTarget, "cannot read folder " + path_text(folder) + ": " + entries.error().cause);
    return std::nullopt;
  }
  std::sort(entries.value().begin(), entries.value().end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return std::move(entries).value();
}

// What every part of one scan shares; never changed once the scan has started.
struct ScanSettings {
  const std::filesystem::path& shared_dir;
  bool allow_linked_folders;
  ResolutionMode mode;
  std::optional<std::filesystem::path> canonical_root;
  FileId root_id;
};

// Walks one subtree depth first and collects its records in walk order.
class Walker {
 public:
  explicit Walker(const ScanSettings& settings) : settings_(settings), ancestors_{settings.root_id} {}

  // The error that fails the whole listing, if any.
  std::optional<Error> visit(const FolderEntry& entry, const std::filesystem::path& folder,
                             const std::string& relative_folder, bool link_crossed) {
    if (!is_valid_utf8(entry.name)) return std::nullopt;  // never listed, nor anything below it
    std::filesystem::path path = folder / path_from_text(entry.name);
    std::string relative = relative_folder + entry.name;
    const bool entry_is_link = entry.type == EntryType::link || (entry.type == EntryType::unknown && is_link(path));
    if (entry.type == EntryType::file) return consider_file(path, relative, link_crossed, std::nullopt);
    if (entry.type != EntryType::folder && !entry_is_link && entry.type != EntryType::unknown) return std::nullopt;

    auto metadata = read_metadata(path);
    if (!metadata) return std::nullopt;  // broken links and vanished entries are skipped
    link_crossed = link_crossed || entry_is_link;
    if (metadata.value().is_folder) return descend(path, relative, link_crossed, metadata.value());
    if (!metadata.value().is_regular) return std::nullopt;
    return consider_file(path, relative, link_crossed, metadata.value());
  }

  std::vector<ListedFile> take_records() { return std::move(records_); }

 private:
  std::optional<Error> descend(const std::filesystem::path& folder, const std::string& relative, bool link_crossed,
                               const FileMetadata& metadata) {
    if (std::find(ancestors_.begin(), ancestors_.end(), metadata.id) != ancestors_.end()) {
      // Following it would find the same files again under ever longer paths.
      print_error_line(kDataTarget, "not following folder link " + path_text(folder) +
                                        ": it leads back to one of its own parent folders");
      return std::nullopt;
    }
    auto entries = read_sorted_folder(folder);
    if (!entries) return std::nullopt;
    ancestors_.push_back(metadata.id);
    std::optional<Error> failed;
    for (const FolderEntry& entry : *entries) {
      if ((failed = visit(entry, folder, relative + '/', link_crossed))) break;
    }
    ancestors_.pop_back();
    return failed;
  }

  // `metadata` is the file's, when the walk already had to read it.
  std::optional<Error> consider_file(const std::filesystem::path& path, const std::string& relative, bool link_crossed,
                                     std::optional<FileMetadata> metadata) {
    // The text tests first: they cost no file system query, and each only skips.
    if (has_hidden_component(relative) || !is_syncable_file(relative)) return std::nullopt;
    if (has_hidden_attribute(path)) return std::nullopt;
    if (!resolves(relative, link_crossed)) return std::nullopt;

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

  bool resolves(const std::string& relative, bool link_crossed) const {
    if (settings_.mode == ResolutionMode::plain) {
      return resolve_download_path(settings_.shared_dir, relative, settings_.allow_linked_folders).ok();
    }
    // Names with a "\" or a drive-like start split differently from how the
    // walk reached them; only the plain resolution answers those.
    const bool splits_like_walk =
        relative.find('\\') == std::string::npos && !(relative.size() >= 2 && relative[1] == ':');
    if (!splits_like_walk || !settings_.canonical_root) {
      return resolve_download_path(settings_.shared_dir, relative, settings_.allow_linked_folders).ok();
    }
    if (!link_crossed) {
      // The walk has answered every test the resolution makes: the names are
      // plain and visible, the file is a regular, syncable one without the hidden
      // attribute, and with no link below the shared directory its canonical
      // path is the canonical root joined with the names, so it lies inside.
      PELLORA_LOG_DEBUG(data_log(), "resolving path: {}", quoted_form(relative));
      PELLORA_LOG_DEBUG(data_log(), "resolved ok: {}",
                        quoted_form(path_text(*settings_.canonical_root / path_from_text(relative))));
      return true;
    }
    KnownFacts known{.file_checks_passed = true, .canonical_root = settings_.canonical_root};
    return resolve_download_path_known(settings_.shared_dir, relative, settings_.allow_linked_folders, known).ok();
  }

  const ScanSettings& settings_;
  std::vector<FileId> ancestors_;
  std::vector<ListedFile> records_;
};

// The scan walks the top-level entries' subtrees on several threads and joins
// their records in walk order, so a large library lists in a fraction of the time.
Result<std::vector<ListedFile>> scan(const ScanSettings& settings) {
  auto top = read_sorted_folder(settings.shared_dir);
  if (!top) return std::vector<ListedFile>{};
  const std::vector<FolderEntry>& entries = *top;

  struct Part {
    std::vector<ListedFile> records;
    std::optional<Error> failed;
  };
  std::vector<Part> parts(entries.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
      Walker walker(settings);
      parts[i].failed = walker.visit(entries[i], settings.shared_dir, "", false);
      parts[i].records = walker.take_records();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(entries.size(), std::max(1u, std::thread::hardware_concurrency())) - 1;
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < helpers && entries.size() > 1; ++i) threads.emplace_back(work);
  work();
  threads.clear();  // joins

  std::vector<ListedFile> records;
  for (Part& part : parts) {
    if (part.failed) return *part.failed;  // the first failure in walk order
    records.insert(records.end(), std::make_move_iterator(part.records.begin()),
                   std::make_move_iterator(part.records.end()));
  }
  return records;
}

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
  auto root = read_metadata(shared_dir);
  if (!root || !root.value().is_folder) return std::vector<ListedFile>{};
  auto canonical_root = canonical_path(shared_dir);
  ScanSettings settings{shared_dir, allow_linked_folders, mode, std::nullopt, root.value().id};
  if (canonical_root && mode == ResolutionMode::reuse_walk_facts) settings.canonical_root = std::move(canonical_root).value();
  return scan(settings);
}

Result<std::vector<ListedFile>> list_shared_files(const std::filesystem::path& shared_dir, bool allow_linked_folders) {
  return list_shared_files_with(shared_dir, allow_linked_folders, ResolutionMode::reuse_walk_facts);
}

Result<ListedFile> make_listed_file(const std::filesystem::path& shared_dir, const std::filesystem::path& file) {
  auto metadata = read_metadata(file);
  if (!metadata) return metadata.error();
  auto relative = relative_text(shared_dir, file);
  if (!relative) return relative.error();
  return listed_file_from(std::move(relative).value(), metadata.value());
}

std::vector<ListedFile> filter_by_selected_roots(std::vector<ListedFile> files, const std::vector<std::string>& roots) {
  if (roots.empty()) return files;
  std::erase_if(files, [&](const ListedFile& file) {
    return std::none_of(roots.begin(), roots.end(), [&](const std::string& root) { return file.path.starts_with(root); });
  });
  return files;
}

namespace {

// A JSON string: quote, backslash and control characters escaped the way
// Boost.JSON's serializer does, everything else as is.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string listed_files_json(const std::vector<ListedFile>& files) {
  std::string out;
  out.reserve(files.size() * 96 + 2);
  out += '[';
  for (const ListedFile& file : files) {
    if (out.size() > 1) out += ',';
    out += "{\"path\":";
    append_json_string(out, file.path);
    out += ",\"size\":";
    out += std::to_string(file.size);
    out += ",\"last_modified\":";
    out += std::to_string(file.last_modified);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace pellora_sync_server
