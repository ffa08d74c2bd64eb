#include "pellora_sync_server/listing.hpp"

#include <algorithm>
#include <charconv>
#include <atomic>
#include <thread>
#include <optional>

#include "data/file_system.hpp"
#include "data/listing_walk.hpp"
#include "data/name_rules.hpp"
#include "data/shared_file.hpp"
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

// What every part of one scan shares; never changed once the scan has started.
struct ScanSettings {
  const std::filesystem::path& shared_dir;
  const SharedFolder& folder;  // the shared directory, for the lookups the walk can't answer
  std::filesystem::path canonical_root;
  bool allow_linked_folders;
  ResolutionMode mode;
  const FolderReader* reader;  // none: each folder is read from its handle
  std::atomic<std::uint64_t>* found = nullptr;  // files listed so far, for whoever watches
};

// An entry the folder listing gives but no query by its name reaches is left
// out with one line: it could never be downloaded, and the rest of the library can.
std::optional<Error> unreachable_entry(const QueryError& failed) {
  if (failed.kind != FailureKind::unreachable) return failed.error;
  print_error_line(kDataTarget, failed.error.message + ": " + failed.error.cause + "; leaving it out");
  return std::nullopt;
}

// A folder the walk may leave out (no permission, gone) is reported on standard
// error and counts as empty; any other failure fails the listing.
Result<std::vector<FolderEntry>> unread_folder(const std::filesystem::path& folder, const QueryError& failed) {
  if (failed.kind == FailureKind::fault) return failed.error;
  print_error_line(kDataTarget, "cannot read folder " + path_text(folder) + ": " + failed.error.cause);
  return std::vector<FolderEntry>{};
}

// A folder's entries in ascending byte order of their names.
Result<std::vector<FolderEntry>> read_sorted_folder(const ScanSettings& settings, OpenFolder& folder) {
  auto read = settings.reader ? (*settings.reader)(folder.path()) : read_folder(folder);
  if (const QueryError* failed = std::get_if<QueryError>(&read)) return unread_folder(folder.path(), *failed);
  auto& entries = std::get<std::vector<FolderEntry>>(read);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return std::move(entries);
}

// Walks one subtree depth first and collects its records in walk order. Every
// entry is reached relative to its open folder.
class Walker {
 public:
  Walker(const ScanSettings& settings, FileId root_id) : settings_(settings), ancestors_{root_id} {}

  // The error that fails the whole listing, if any.
  std::optional<Error> visit(const FolderEntry& entry, const OpenFolder& folder, const std::string& relative_folder,
                             bool link_crossed) {
    // Never listed, nor anything below it: names that are no Unicode text, and
    // names this platform would read as a device or a data stream.
    if (!is_valid_utf8(entry.name) || !is_plain_name_here(entry.name)) return std::nullopt;
    std::string relative = relative_folder + entry.name;
    if (entry.type == EntryType::file) {
      return consider_file(folder, entry.name, std::move(relative), link_crossed, std::nullopt);
    }
    if (entry.type == EntryType::other) return std::nullopt;

    // A folder is opened without following a link, so "no link crossed" stays
    // true for everything below it.
    std::optional<QueryError> unopened;
    if (entry.type == EntryType::folder) {
      auto opened = open_subfolder(folder, entry.name, false);
      if (OpenFolder* subfolder = std::get_if<OpenFolder>(&opened)) return descend(*subfolder, relative, link_crossed);
      unopened = std::get<QueryError>(std::move(opened));
    }

    // A link, an entry of unknown type, or a folder that could not be opened:
    // what it is after following links decides.
    const bool entry_is_link =
        entry.type == EntryType::link || (entry.type == EntryType::unknown && is_link_at(folder, entry.name));
    auto read = query_metadata_at(folder, entry.name);
    if (const QueryError* failed = std::get_if<QueryError>(&read)) {
      // Broken links and vanished entries are skipped.
      if (failed->kind == FailureKind::fault || failed->kind == FailureKind::unreachable) return unreachable_entry(*failed);
      return std::nullopt;
    }
    const FileMetadata& metadata = std::get<FileMetadata>(read);
    link_crossed = link_crossed || entry_is_link;
    if (metadata.is_folder) {
      if (!unopened) {
        auto opened = open_subfolder(folder, entry.name, true);
        if (OpenFolder* subfolder = std::get_if<OpenFolder>(&opened)) return descend(*subfolder, relative, link_crossed);
        unopened = std::get<QueryError>(std::move(opened));
      }
      const std::filesystem::path path = folder.path() / path_from_text(entry.name);
      if (is_ancestor(metadata.id, path)) return std::nullopt;
      auto none = unread_folder(path, *unopened);
      return none ? std::nullopt : std::optional<Error>(none.error());
    }
    if (!metadata.is_regular) return std::nullopt;
    return consider_file(folder, entry.name, std::move(relative), link_crossed, metadata);
  }

  std::vector<ListedFile> take_records() { return std::move(records_); }

 private:
  std::optional<Error> descend(OpenFolder& folder, const std::string& relative, bool link_crossed) {
    auto read = query_metadata(folder);
    if (const QueryError* failed = std::get_if<QueryError>(&read)) {
      if (failed->kind == FailureKind::fault) return failed->error;
      return std::nullopt;
    }
    const FileId id = std::get<FileMetadata>(read).id;
    if (is_ancestor(id, folder.path())) return std::nullopt;
    auto entries = read_sorted_folder(settings_, folder);
    if (!entries) return entries.error();
    ancestors_.push_back(id);
    std::optional<Error> failed;
    const std::string relative_folder = relative + '/';
    for (const FolderEntry& entry : entries.value()) {
      if ((failed = visit(entry, folder, relative_folder, link_crossed))) break;
    }
    ancestors_.pop_back();
    return failed;
  }

  // Following a folder that is one of its own ancestors would find the same
  // files again under ever longer paths.
  bool is_ancestor(const FileId& id, const std::filesystem::path& folder) const {
    if (std::find(ancestors_.begin(), ancestors_.end(), id) == ancestors_.end()) return false;
    print_error_line(kDataTarget, "not following folder link " + path_text(folder) +
                                      ": it leads back to one of its own parent folders");
    return true;
  }

  // `metadata` is the file's, when the walk already had to read it.
  // `relative` becomes the record's path.
  std::optional<Error> consider_file(const OpenFolder& folder, const std::string& name, std::string relative,
                                     bool link_crossed, std::optional<FileMetadata> metadata) {
    // The text tests first: they cost no file system query, and each only skips.
    if (has_hidden_component(relative) || !is_syncable_file(relative)) return std::nullopt;
    if (has_hidden_attribute_at(folder, name)) return std::nullopt;
    if (!resolves(relative, link_crossed)) return std::nullopt;

    if (!metadata) {
      auto read = query_metadata_at(folder, name);
      if (const QueryError* failed = std::get_if<QueryError>(&read)) return unreachable_entry(*failed);
      metadata = std::get<FileMetadata>(read);
    }
    auto record = listed_file_from(std::move(relative), *metadata);
    if (!record) return record.error();
    records_.push_back(std::move(record).value());
    if (settings_.found) settings_.found->fetch_add(1, std::memory_order_relaxed);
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
    if (!splits_like_walk) {
      return resolve_download_path_in(settings_.folder, relative, settings_.allow_linked_folders).ok();
    }
    if (!link_crossed) {
      // The walk has answered every test the resolution makes: the names are
      // plain and visible, the file is a regular, syncable one without the hidden
      // attribute, and with no link below the shared directory its canonical
      // path is the canonical root joined with the names, so it lies inside.
      PELLORA_LOG_DEBUG(data_log(), "resolving path: {}", quoted_form(relative));
      PELLORA_LOG_DEBUG(data_log(), "resolved ok: {}",
                        quoted_form(path_text(settings_.canonical_root / path_from_text(relative))));
      return true;
    }
    return resolve_download_path_in(settings_.folder, relative, settings_.allow_linked_folders).ok();
  }

  const ScanSettings& settings_;
  std::vector<FileId> ancestors_;
  std::vector<ListedFile> records_;
};

// The scan walks the top-level entries' subtrees on several threads and joins
// their records in walk order, so a large library lists in a fraction of the time.
Result<std::vector<ListedFile>> scan(const ScanSettings& settings, const OpenFolder& root, FileId root_id,
                                     const std::vector<FolderEntry>& entries) {
  struct Part {
    std::vector<ListedFile> records;
    std::optional<Error> failed;
  };
  std::vector<Part> parts(entries.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
      Walker walker(settings, root_id);
      parts[i].failed = walker.visit(entries[i], root, "", false);
      parts[i].records = walker.take_records();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(entries.size(), std::max(1u, std::thread::hardware_concurrency())) - 1;
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < helpers && entries.size() > 1; ++i) threads.emplace_back(work);
  work();
  threads.clear();  // joins

  std::size_t total = 0;
  for (const Part& part : parts) total += part.records.size();
  std::vector<ListedFile> records;
  records.reserve(total);
  for (Part& part : parts) {
    if (part.failed) return *part.failed;  // the first failure in walk order
    records.insert(records.end(), std::make_move_iterator(part.records.begin()),
                   std::make_move_iterator(part.records.end()));
  }
  return records;
}

Result<std::vector<ListedFile>> list_with(const std::filesystem::path& shared_dir, bool allow_linked_folders,
                                          ResolutionMode mode, const FolderReader* reader,
                                          std::atomic<std::uint64_t>* found = nullptr) {
  if (shared_dir.empty()) return std::vector<ListedFile>{};
  auto root = query_metadata(shared_dir);
  if (const QueryError* failed = std::get_if<QueryError>(&root)) {
    if (failed->kind == FailureKind::fault) return failed->error;
    return std::vector<ListedFile>{};
  }
  if (!std::get<FileMetadata>(root).is_folder) return std::vector<ListedFile>{};
  // Without its canonical path no file could be checked to lie inside it: a
  // failure, not an empty library.
  const SharedFolder shared_folder(shared_dir);
  std::error_code error;
  auto held = shared_folder.current(error);
  if (!held) return Error{"failed to resolve the shared folder " + path_text(shared_dir), error.message()};
  ScanSettings settings{shared_dir, shared_folder, held->canonical, allow_linked_folders, mode, reader, found};

#ifdef _WIN32
  // From the extended-length form of the canonical root, so every query below
  // reaches paths of any length and takes every name literally.
  auto opened = open_folder_to_walk(held->canonical);
#else
  auto opened = open_folder_to_walk(shared_dir);
#endif
  if (const QueryError* failed = std::get_if<QueryError>(&opened)) {
    auto none = unread_folder(shared_dir, *failed);
    if (!none) return none.error();
    return std::vector<ListedFile>{};
  }
  OpenFolder& folder = std::get<OpenFolder>(opened);
  auto top = read_sorted_folder(settings, folder);
  if (!top) return top.error();
  return scan(settings, folder, std::get<FileMetadata>(root).id, top.value());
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
  return list_with(shared_dir, allow_linked_folders, mode, nullptr);
}

Result<std::vector<ListedFile>> list_shared_files_with(const std::filesystem::path& shared_dir,
                                                       bool allow_linked_folders, ResolutionMode mode,
                                                       const FolderReader& reader) {
  return list_with(shared_dir, allow_linked_folders, mode, &reader);
}

Result<std::vector<ListedFile>> list_shared_files(const std::filesystem::path& shared_dir, bool allow_linked_folders) {
  return list_with(shared_dir, allow_linked_folders, ResolutionMode::reuse_walk_facts, nullptr);
}

Result<std::vector<ListedFile>> list_shared_files_counting(const std::filesystem::path& shared_dir,
                                                           bool allow_linked_folders,
                                                           std::atomic<std::uint64_t>& found) {
  return list_with(shared_dir, allow_linked_folders, ResolutionMode::reuse_walk_facts, nullptr, &found);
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

bool needs_json_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// A JSON string: quote, backslash and control characters escaped the way
// Boost.JSON's serializer does, everything else as is. The text between two
// escapes goes in as one piece: names rarely hold any.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!needs_json_escape(c)) continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[(c >> 4) & 0xf];
        out += kHex[c & 0xf];
    }
  }
  out.append(text, plain);
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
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
    append_number(out, file.size);
    out += ",\"last_modified\":";
    append_number(out, file.last_modified);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace pellora_sync_server
