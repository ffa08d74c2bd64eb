#include "pellora_sync_server/file_types.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "pellora_sync_server/vocabulary.hpp"
#include "pellora_sync_server/windows_path.hpp"

namespace pellora_sync_server {
namespace {

using TypeEntry = std::pair<std::string_view, std::string_view>;

constexpr std::array<TypeEntry, 11> kContentTypes{{
    {"flac", "audio/flac"},
    {"opus", "audio/opus"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"lrc", "text/plain; charset=utf-8"},
}};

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
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_excluded_name(std::string_view name) {
  if (name.starts_with('.')) return true;
  std::string lower = ascii_lower(name);
  return lower == "desktop.ini" || lower.starts_with("albumartsmall") || lower.starts_with("albumart_{");
}

}  // namespace

std::optional<std::string_view> content_type_for(std::string_view path) {
  auto name = final_name(path);
  if (!name) return std::nullopt;
  auto extension = extension_of(*name);
  if (!extension || extension->empty() || !is_valid_utf8(*extension)) return std::nullopt;
  std::string lower = ascii_lower(*extension);
  auto entry = std::find_if(kContentTypes.begin(), kContentTypes.end(),
                            [&](const TypeEntry& candidate) { return candidate.first == lower; });
  if (entry == kContentTypes.end()) return std::nullopt;
  return entry->second;
}

bool is_syncable_file(std::string_view path) {
  auto name = final_name(path);
  if (name && is_valid_utf8(*name) && is_excluded_name(*name)) return false;
  return content_type_for(path).has_value();
}

bool has_hidden_component(std::string_view path) {
  for (const PathComponent& component : split_windows_path(path)) {
    if (component.kind == ComponentKind::name && component.text.starts_with('.') && is_valid_utf8(component.text)) {
      return true;
    }
  }
  return false;
}

}  // namespace pellora_sync_server
