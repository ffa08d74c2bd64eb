/*
 * Classifies files by name alone, without asking the file system. One table maps a lower-case
 * extension to the type a download is sent with and, for syncable kinds, to a second type. Lookups
 * take the text after the last dot, lower it and scan the table; the public functions read one
 * column or the other. The syncable test also rejects excluded names, while hidden folders higher
 * up the path are left to a separate check.
 */
#include "pellora_sync_server/file_types.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "pellora_sync_server/vocabulary.hpp"
#include "pellora_sync_server/windows_path.hpp"

namespace pellora_sync_server {
namespace {

// The two types can differ: "opus" is sent as audio/ogg but its kind is audio/opus. A "gif" is
// sent as image/gif yet has no kind, so it is never syncable.
struct FileType {
  std::string_view extension;  // lower case
  std::string_view sent_as;    // the content type the download routes send
  std::string_view kind_type;  // the content type of its syncable kind; empty: not syncable
};

// The audio, image and lyrics files the phone syncs first, then common types
// for anything else a static download may reach.
constexpr std::array<FileType, 37> kFileTypes = {{
    {"flac", "audio/flac", "audio/flac"},
    {"opus", "audio/ogg", "audio/opus"},
    {"ogg", "audio/ogg", "audio/ogg"},
    {"wav", "audio/wav", "audio/wav"},
    {"mp3", "audio/mpeg", "audio/mpeg"},
    {"m4a", "audio/m4a", "audio/mp4"},
    {"jpg", "image/jpeg", "image/jpeg"},
    {"jpeg", "image/jpeg", "image/jpeg"},
    {"png", "image/png", "image/png"},
    {"webp", "image/webp", "image/webp"},
    {"lrc", "application/octet-stream", "text/plain; charset=utf-8"},
    {"aac", "audio/aac", ""},
    {"mid", "audio/midi", ""},
    {"midi", "audio/midi", ""},
    {"weba", "audio/webm", ""},
    {"gif", "image/gif", ""},
    {"bmp", "image/bmp", ""},
    {"svg", "image/svg+xml", ""},
    {"ico", "image/x-icon", ""},
    {"tif", "image/tiff", ""},
    {"tiff", "image/tiff", ""},
    {"avif", "image/avif", ""},
    {"mp4", "video/mp4", ""},
    {"webm", "video/webm", ""},
    {"html", "text/html", ""},
    {"htm", "text/html", ""},
    {"css", "text/css", ""},
    {"js", "text/javascript", ""},
    {"mjs", "text/javascript", ""},
    {"json", "application/json", ""},
    {"txt", "text/plain", ""},
    {"csv", "text/csv", ""},
    {"xml", "text/xml", ""},
    {"pdf", "application/pdf", ""},
    {"zip", "application/zip", ""},
    {"wasm", "application/wasm", ""},
    {"m3u", "audio/x-mpegurl", ""},
}};

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The text after the last ".", when that dot is not the name's first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // ".flac" has no extension, while "song." has an empty one, which file_type_of turns away.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The result points into the constant table, so it stays valid; null means no usable or no known
// extension.
const FileType* file_type_of(std::string_view name) {
  auto extension = extension_of(name);
  if (!extension || extension->empty() || !is_valid_utf8(*extension)) return nullptr;
  std::string lower = ascii_lower(*extension);
  auto entry = std::find_if(kFileTypes.begin(), kFileTypes.end(),
                            [&](const FileType& candidate) { return candidate.extension == lower; });
  return entry == kFileTypes.end() ? nullptr : &*entry;
}

// Whether `text` starts with `lower_prefix` when ASCII letters are compared lower-cased.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  // Keeps text[i] in range below. Only `text` is lowered, so a prefix with a capital letter would
  // never match.
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

bool is_excluded_name(std::string_view name) {
  if (name.starts_with('.')) return true;
  // The length test makes this a whole-name match: "Desktop.ini" is excluded, "desktop.ini.txt" is
  // not. The album art tests are true prefixes: "AlbumArtSmall.jpg" is excluded, but
  // "albumart.jpg" stays.
  return (name.size() == 11 && starts_with_ignoring_case(name, "desktop.ini")) ||
         starts_with_ignoring_case(name, "albumartsmall") || starts_with_ignoring_case(name, "albumart_{");
}

}  // namespace

std::optional<std::string_view> content_type_for(std::string_view path) {
  auto name = final_name(path);
  if (!name) return std::nullopt;
  const FileType* type = file_type_of(*name);
  // An unknown extension and a known one without a kind give the same empty answer.
  if (!type || type->kind_type.empty()) return std::nullopt;
  return type->kind_type;
}

std::string_view content_type_sent_for(std::string_view file_name) {
  const FileType* type = file_type_of(file_name);
  return type ? type->sent_as : "application/octet-stream";
}

bool is_syncable_file(std::string_view path) {
  auto name = final_name(path);
  // A name that is not valid UTF-8 skips the exclusion test and is judged by its extension alone.
  if (name && is_valid_utf8(*name) && is_excluded_name(*name)) return false;
  return content_type_for(path).has_value();
}

bool has_hidden_component(std::string_view path) {
  WindowsPathReader reader(path);
  while (auto component = reader.next()) {
    // Folders count as well as the file: "a/.b/c.mp3" is hidden because of ".b".
    if (component->kind == ComponentKind::name && component->text.starts_with('.') && is_valid_utf8(component->text)) {
      return true;
    }
  }
  return false;
}

}  // namespace pellora_sync_server
