/*
 * Turns a library listing into the JSON that answers `list_files`. The call's argument is first
 * read into a shape, which then picks either an array of objects or parallel arrays. In the second
 * form, position i in `folder`, `size` and `last_modified` belongs to the same file, so one pass
 * appends to all of them.
 */
#include "app/listing_shapes.hpp"

#include <string_view>
#include <unordered_map>

#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

namespace pellora_sync {

namespace json = boost::json;
namespace server = pellora_sync_server;

namespace {

json::array records(const std::vector<server::ListedFile>& files) {
  json::array array;
  array.reserve(files.size());
  for (const auto& file : files)
    array.emplace_back(json::object{{"path", file.path}, {"size", file.size}, {"last_modified", file.last_modified}});
  return array;
}

// File i is folders[folder[i]] followed by the i-th of the "/"-joined names: a
// name never holds "/", and a folder text ends with one ("" is the shared folder).
json::object columns(const server::LibraryListing& listing) {
  // The files "a.mp3", "Rock/b.mp3" and "Rock/c.mp3" give the folders "" and "Rock/", the folder
  // indexes 0, 1, 1 and the name text "a.mp3/b.mp3/c.mp3".
  const std::vector<server::ListedFile>& files = listing.files;
  json::array folders;
  std::unordered_map<std::string_view, std::uint64_t> folder_index;
  json::array folder, size, last_modified;
  folder.reserve(files.size());
  size.reserve(files.size());
  last_modified.reserve(files.size());
  json::string names;
  std::size_t names_length = 0;
  for (const auto& file : files) names_length += file.path.size() + 1;
  names.reserve(names_length);

  for (const auto& file : files) {
    const std::string_view path = file.path;
    // Without a slash `rfind` gives `npos`, and adding 1 wraps it to 0.
    const auto cut = path.rfind('/') + 1;  // 0 for a file in the shared folder itself
    // `folders.size()` is read before the append, so a new folder gets the index it is about to
    // take. The map's keys are views into the listing's own paths, which outlive the map.
    const auto [at, added] = folder_index.try_emplace(path.substr(0, cut), folders.size());
    if (added) folders.emplace_back(path.substr(0, cut));
    folder.emplace_back(at->second);
    if (!names.empty()) names.push_back('/');
    names.append(path.substr(cut));
    size.emplace_back(file.size);
    last_modified.emplace_back(file.last_modified);
  }
  return json::object{{"folders", std::move(folders)},
                      {"folder", std::move(folder)},
                      {"name", std::move(names)},
                      {"size", std::move(size)},
                      {"last_modified", std::move(last_modified)},
                      {"online_only", listing.online_only}};
}

}  // namespace

pellora_common::Result<ListingShape> listing_shape_arg(const json::object& args) {
  const auto* shape = args.if_contains("shape");
  if (!shape) return ListingShape::records;
  // A "shape" that is present but null or not a string is an error too; only its absence means
  // records.
  if (shape->is_string() && shape->get_string() == "columns") return ListingShape::columns;
  return pellora_common::Error{"unknown listing shape", ""};
}

json::value listing_answer(const server::LibraryListing& listing, ListingShape shape) {
  if (shape == ListingShape::columns) return columns(listing);
  return records(listing.files);
}

}  // namespace pellora_sync
