#include "pellora_sync_server/listing.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <optional>
#include <thread>
#include <unordered_set>

#include "data/file_system.hpp"
#include "data/listing_lines.hpp"
#include "data/listing_threads.hpp"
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
    return Error{"path " + quoted_form(path_text(file)) + " is not below " + quoted_form(path_text(shared_dir)), {}};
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
  unsigned threads = 1;
};

// The quoted path of `relative` (folder names joined by "/") below the shared
// directory, for a line or an error: built only when one is written.
std::string path_for_line(const ScanSettings& settings, std::string_view relative) {
  std::filesystem::path path = relative.empty() ? settings.shared_dir : settings.shared_dir / path_from_text(relative);
  path.make_preferred();
  return quoted_form(path_text(path));
}

// A folder's entries in ascending byte order of their names. `relative` is the
// folder's own, ending in "/" (empty for the shared directory).
Query<std::vector<FolderEntry>> read_sorted_folder(const ScanSettings& settings, const OpenFolder& folder,
                                                   std::string_view relative) {
  auto read = !settings.reader   ? read_folder(folder)
              : relative.empty() ? (*settings.reader)(settings.shared_dir)
                                 : (*settings.reader)(settings.shared_dir / path_from_text(relative.substr(0, relative.size() - 1)));
  if (auto* entries = std::get_if<std::vector<FolderEntry>>(&read)) {
    std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  }
  return read;
}

struct FileIdHash {
  std::size_t operator()(const FileId& id) const { return std::hash<std::uint64_t>()(id.inode * 31 + id.device); }
};

// Deeper than any library; a folder below this many is left out with one line.
// The same bound as a requested path's, so whatever is listed can be asked for.
constexpr std::size_t kMaxFolderDepth = kMostPathNames;

// A file system that numbers no file (some NAS report 0) gives no identity to
// compare: such folders are bounded by the depth limit alone.
bool is_known(const FileId& id) { return id.inode != 0; }

// Walks one top-level entry's subtree depth first with an explicit stack and
// collects its records in walk order. Each level keeps its open folder and its
// entries; the relative path is one running text, so memory grows with the
// depth, not with its square. Every entry is reached relative to its open folder.
class Walker {
 public:
  Walker(const ScanSettings& settings, ScanLines& lines, FileId root_id) : settings_(settings), lines_(lines) {
    if (is_known(root_id)) ancestors_.insert(root_id);
  }

  // The error that fails the whole listing, if any.
  std::optional<Error> walk(const FolderEntry& top, const OpenFolder& root) {
    if (auto failed = visit(top, root, false)) return failed;
    while (!stack_.empty()) {
      Level& level = stack_.back();
      if (level.next == level.entries.size()) {
        relative_.resize(level.parent_relative_size);
        if (is_known(level.id)) ancestors_.erase(level.id);
        stack_.pop_back();
        continue;
      }
      if (auto failed = visit(level.entries[level.next++], level.folder, level.link_crossed)) return failed;
    }
    return std::nullopt;
  }

  std::vector<ListedFile> take_records() { return std::move(records_); }
  std::uint64_t online_only() const { return online_only_; }

 private:
  // One open folder on the way down.
  struct Level {
    OpenFolder folder;
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
    std::size_t parent_relative_size = 0;
    bool link_crossed = false;
    FileId id;
  };

  std::optional<Error> visit(const FolderEntry& entry, const OpenFolder& folder, bool link_crossed) {
    // Never listed, nor anything below it: names that are no Unicode text, and
    // names this platform would read as a device or a data stream.
    if (!is_valid_utf8(entry.name) || !is_plain_name_here(entry.name)) return std::nullopt;
    if (entry.type == EntryType::file) return consider_file(folder, entry, link_crossed, entry.metadata);
    if (entry.type == EntryType::other) return std::nullopt;

    // A folder is opened without following a link, so "no link crossed" stays
    // true for everything below it.
    std::optional<QueryError> unopened;
    if (entry.type == EntryType::folder) {
      auto opened = open_subfolder(folder, entry.name, false);
      if (OpenFolder* subfolder = std::get_if<OpenFolder>(&opened)) {
        return enter(std::move(*subfolder), entry.name, link_crossed, false);
      }
      unopened = std::get<QueryError>(std::move(opened));
    }

    // A link, an entry of unknown type, or a folder that could not be opened:
    // what it is after following links decides.
    const bool entry_is_link =
        entry.type == EntryType::link || (entry.type == EntryType::unknown && is_link_at(folder, entry.name));
    auto read = query_metadata_at(folder, entry.name);
    if (QueryError* failed = std::get_if<QueryError>(&read)) {
      // Broken links and vanished entries are skipped.
      if (failed->kind == FailureKind::fault || failed->kind == FailureKind::unreachable) {
        return left_out_entry(entry.name, *failed);
      }
      return std::nullopt;
    }
    const FileMetadata& metadata = std::get<FileMetadata>(read);
    link_crossed = link_crossed || entry_is_link;
    if (metadata.is_folder) {
      if (!unopened) {
        auto opened = open_subfolder(folder, entry.name, true);
        if (OpenFolder* subfolder = std::get_if<OpenFolder>(&opened)) {
          return enter(std::move(*subfolder), entry.name, link_crossed, entry_is_link);
        }
        unopened = std::get<QueryError>(std::move(opened));
      }
      if (leads_back_up(metadata.id, entry.name)) return std::nullopt;
      return unread_folder(entry.name, *unopened);
    }
    if (!metadata.is_regular) return std::nullopt;
    return consider_file(folder, entry, link_crossed, metadata);
  }

  // Puts the folder `name` of the top folder on the stack, unless it is too
  // deep, leads back up, or was entered through a link before in this scan.
  std::optional<Error> enter(OpenFolder folder, const std::string& name, bool link_crossed, bool through_link) {
    if (stack_.size() + 1 > kMaxFolderDepth) {
      lines_.write("leaving out folders deeper than " + std::to_string(kMaxFolderDepth) + " levels",
                   "leaving out folder " + path_for_line(settings_, relative_ + name) + ": it lies deeper than " +
                       std::to_string(kMaxFolderDepth) + " folders");
      return std::nullopt;
    }
    auto read = query_metadata(folder);
    if (QueryError* failed = std::get_if<QueryError>(&read)) {
      if (failed->kind != FailureKind::fault) return std::nullopt;
      failed->error.message = "failed to read metadata of " + path_for_line(settings_, relative_ + name);
      return failed->error;
    }
    const FileId id = std::get<FileMetadata>(read).id;
    if (leads_back_up(id, name)) return std::nullopt;
    // Links that fan out to the same folders would list them again under every
    // combination of links on the way: exponential in the depth of the fan.
    if (through_link && is_known(id) && !entered_through_links_.insert(id).second) {
      lines_.write("not following folder links to folders listed already through another link",
                   "not following folder link " + path_for_line(settings_, relative_ + name) +
                       ": its folder is listed already through another link");
      return std::nullopt;
    }
    const std::size_t parent_relative_size = relative_.size();
    relative_ += name;
    relative_ += '/';
    auto read_entries = read_sorted_folder(settings_, folder, relative_);
    if (QueryError* failed = std::get_if<QueryError>(&read_entries)) {
      relative_.resize(parent_relative_size);
      return unread_folder(name, *failed);
    }
    if (is_known(id)) ancestors_.insert(id);
    stack_.push_back(Level{std::move(folder), std::get<std::vector<FolderEntry>>(std::move(read_entries)), 0,
                           parent_relative_size, link_crossed, id});
    return std::nullopt;
  }

  // Following a folder that is one of its own ancestors would find the same
  // files again under ever longer paths.
  bool leads_back_up(const FileId& id, const std::string& name) {
    if (!is_known(id) || !ancestors_.contains(id)) return false;
    lines_.write("not following folder links that lead back to one of their own parent folders",
                 "not following folder link " + path_for_line(settings_, relative_ + name) +
                     ": it leads back to one of its own parent folders");
    return true;
  }

  // A folder the walk may leave out (no permission, gone) is reported and counts
  // as empty; any other failure fails the listing.
  std::optional<Error> unread_folder(const std::string& name, QueryError failed) {
    const std::string path = path_for_line(settings_, relative_ + name);
    if (failed.kind == FailureKind::fault) {
      failed.error.message = "failed to read folder " + path;
      return failed.error;
    }
    lines_.write("cannot read folder: " + failed.error.cause, "cannot read folder " + path + ": " + failed.error.cause);
    return std::nullopt;
  }

  // An entry that cannot be read (gone since the folder was read, denied, or
  // given by the folder listing but reached by no query) is left out with one
  // line: it could not be downloaded now, and the rest of the library can. Any
  // other failure fails the listing: a partial list makes a mirroring phone
  // delete the tracks it no longer sees.
  std::optional<Error> left_out_entry(const std::string& name, QueryError failed) {
    failed.error.message = "failed to read metadata of " + path_for_line(settings_, relative_ + name);
    if (failed.kind == FailureKind::fault) return failed.error;
    lines_.write("leaving out entries that cannot be read: " + failed.error.cause,
                 failed.error.message + ": " + failed.error.cause + "; leaving it out");
    return std::nullopt;
  }

  // `metadata` is the file's, when the walk or the folder listing already has it.
  std::optional<Error> consider_file(const OpenFolder& folder, const FolderEntry& entry, bool link_crossed,
                                     std::optional<FileMetadata> metadata) {
    std::string relative = relative_ + entry.name;
    // The text tests first: they cost no file system query, and each only skips.
    if (has_hidden_component(relative) || !is_syncable_file(relative)) return std::nullopt;
    if (entry.metadata ? entry.hidden : has_hidden_attribute_at(folder, entry.name)) return std::nullopt;
    if (!resolves(relative, link_crossed)) return std::nullopt;

    if (!metadata) {
      auto read = query_metadata_at(folder, entry.name);
      if (QueryError* failed = std::get_if<QueryError>(&read)) return left_out_entry(entry.name, std::move(*failed));
      metadata = std::get<FileMetadata>(read);
    }
    auto record = listed_file_from(std::move(relative), *metadata);
    if (!record) return record.error();
    records_.push_back(std::move(record).value());
    if (entry.online_only) ++online_only_;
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
  ScanLines& lines_;
  std::deque<Level> stack_;  // a deque: the top folder stays in place while one is pushed above it
  std::string relative_;     // the top folder's path below the shared directory, ending in "/"
  std::unordered_set<FileId, FileIdHash> ancestors_;               // the shared directory and the stack's folders
  std::unordered_set<FileId, FileIdHash> entered_through_links_;  // in this walk
  std::vector<ListedFile> records_;
  std::uint64_t online_only_ = 0;
};

// The scan walks the top-level entries' subtrees on several threads and joins
// their records in walk order, so a large library lists in a fraction of the
// time. Each subtree is walked by one thread alone, so what it lists does not
// depend on timing; a folder entered through a link is entered once per subtree.
Result<LibraryListing> scan(const ScanSettings& settings, ScanLines& lines, const OpenFolder& root, FileId root_id,
                            const std::vector<FolderEntry>& entries) {
  struct Part {
    std::vector<ListedFile> records;
    std::uint64_t online_only = 0;
    std::optional<Error> failed;
  };
  std::vector<Part> parts(entries.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
      Walker walker(settings, lines, root_id);
      parts[i].failed = walker.walk(entries[i], root);
      parts[i].records = walker.take_records();
      parts[i].online_only = walker.online_only();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(entries.size(), std::max(1u, settings.threads)) - 1;
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < helpers && entries.size() > 1; ++i) threads.emplace_back(work);
  work();
  threads.clear();  // joins

  std::size_t total = 0;
  for (const Part& part : parts) total += part.records.size();
  LibraryListing listing;
  listing.files.reserve(total);
  for (Part& part : parts) {
    if (part.failed) return *part.failed;  // the first failure in walk order
    listing.files.insert(listing.files.end(), std::make_move_iterator(part.records.begin()),
                         std::make_move_iterator(part.records.end()));
    listing.online_only += part.online_only;
  }
  return listing;
}

Result<LibraryListing> list_with(const std::filesystem::path& shared_dir, bool allow_linked_folders,
                                 ResolutionMode mode, const FolderReader* reader, unsigned threads,
                                 std::atomic<std::uint64_t>* found = nullptr) {
  if (shared_dir.empty()) return LibraryListing{};
  auto root = query_metadata(shared_dir);
  if (const QueryError* failed = std::get_if<QueryError>(&root)) {
    if (failed->kind == FailureKind::fault) return failed->error;
    return LibraryListing{};
  }
  if (!std::get<FileMetadata>(root).is_folder) return LibraryListing{};
  // Without its canonical path no file could be checked to lie inside it: a
  // failure, not an empty library.
  const SharedFolder shared_folder(shared_dir);
  std::error_code error;
  auto held = shared_folder.current(error);
  if (!held) return Error{"failed to resolve the shared folder " + quoted_form(path_text(shared_dir)), error.message()};
  ScanSettings settings{shared_dir, shared_folder, held->canonical, allow_linked_folders, mode, reader, found,
                        threads};
  ScanLines lines(kDataTarget);

#ifdef _WIN32
  // From the extended-length form of the canonical root, so every query below
  // reaches paths of any length and takes every name literally.
  auto opened = open_folder_to_walk(held->canonical);
#else
  auto opened = open_folder_to_walk(shared_dir);
#endif
  // Only the shared directory failing fails the listing; a folder below it is left out.
  auto unread_root = [&](QueryError failed) -> Result<LibraryListing> {
    failed.error.message = "failed to read folder " + path_for_line(settings, "");
    if (failed.kind == FailureKind::fault) return failed.error;
    lines.write("cannot read folder: " + failed.error.cause,
                "cannot read folder " + path_for_line(settings, "") + ": " + failed.error.cause);
    return LibraryListing{};
  };
  if (QueryError* failed = std::get_if<QueryError>(&opened)) return unread_root(std::move(*failed));
  OpenFolder& folder = std::get<OpenFolder>(opened);
  auto top = read_sorted_folder(settings, folder, "");
  if (QueryError* failed = std::get_if<QueryError>(&top)) return unread_root(std::move(*failed));
  return scan(settings, lines, folder, std::get<FileMetadata>(root).id, std::get<std::vector<FolderEntry>>(top));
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

namespace {

Result<std::vector<ListedFile>> records_of(Result<LibraryListing> listing) {
  if (!listing) return listing.error();
  return std::move(listing).value().files;
}

}  // namespace

Result<std::vector<ListedFile>> list_shared_files_with(const std::filesystem::path& shared_dir,
                                                       bool allow_linked_folders, ResolutionMode mode) {
  return records_of(list_with(shared_dir, allow_linked_folders, mode, nullptr, usable_cpus()));
}

Result<std::vector<ListedFile>> list_shared_files_with(const std::filesystem::path& shared_dir,
                                                       bool allow_linked_folders, ResolutionMode mode,
                                                       const FolderReader& reader) {
  return records_of(list_with(shared_dir, allow_linked_folders, mode, &reader, usable_cpus()));
}

Result<std::vector<ListedFile>> list_shared_files(const std::filesystem::path& shared_dir, bool allow_linked_folders) {
  return records_of(list_with(shared_dir, allow_linked_folders, ResolutionMode::reuse_walk_facts, nullptr, usable_cpus()));
}

Result<std::vector<ListedFile>> list_shared_files_on(const std::filesystem::path& shared_dir,
                                                     bool allow_linked_folders, unsigned threads) {
  return records_of(list_with(shared_dir, allow_linked_folders, ResolutionMode::reuse_walk_facts, nullptr, threads));
}

Result<std::vector<ListedFile>> list_shared_files_counting(const std::filesystem::path& shared_dir,
                                                           bool allow_linked_folders,
                                                           std::atomic<std::uint64_t>& found) {
  return records_of(list_library(shared_dir, allow_linked_folders, found));
}

Result<LibraryListing> list_library(const std::filesystem::path& shared_dir, bool allow_linked_folders,
                                    std::atomic<std::uint64_t>& found) {
  return list_with(shared_dir, allow_linked_folders, ResolutionMode::reuse_walk_facts, nullptr, usable_cpus(), &found);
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
