/*
 * Finds the content type for a file name by looking up what follows its last dot in a fixed table,
 * with a general binary type as the fallback.
 */
#include "server/content_types.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace pellora_sync_server {
namespace {

// The audio, image and lyrics types the phone app expects first, then common
// web types for anything else placed in the shared folder.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kTypes = {{
    {"flac", "audio/flac"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/m4a"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"wav", "audio/wav"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"lrc", "application/octet-stream"},
    {"aac", "audio/aac"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"weba", "audio/webm"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"avif", "image/avif"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"xml", "text/xml"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"wasm", "application/wasm"},
    {"m3u", "audio/x-mpegurl"},
}};

}  // namespace

std::string_view static_content_type(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Copied because the view can't be changed in place. "Song.Live.FLAC" gives "FLAC", lower-cased
  // below to "flac"; a name that ends in a dot gives an empty extension, which matches no entry.
  std::string extension(file_name.substr(dot + 1));
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold for bytes outside ASCII.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The comparison is exact, so an entry added to the table must be in lower case and without its
  // dot to be found.
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace pellora_sync_server
