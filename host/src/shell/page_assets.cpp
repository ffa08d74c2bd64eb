/*
 * Turns a request URL into an asset path, finds the compressed file with that path and unpacks it
 * into a buffer of its recorded size. asset_path_of and mime_type_for only work on text;
 * load_page_asset joins lookup, unpacking and type. Since a failed lookup falls back to the index,
 * an error means that the index is absent or that an asset's data does not unpack to its size.
 */
#include "shell/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pellora_sync::shell {

using pellora_common::Error;
using pellora_common::Result;

namespace {

constexpr std::string_view kIndex = "/index.html";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hex digits after it stays as it is: "%2Fa" gives "/a", "%zz" stays
// "%zz". There is one pass, so "%2541" gives "%41", not "A".
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto found = std::find_if(assets.begin(), assets.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

}  // namespace

std::string asset_path_of(std::string_view url) {
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
    auto path_start = url.find('/');
    url = path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
  }
  // Cut before decoding, so an encoded "%3F" remains part of the path instead of starting a query.
  url = url.substr(0, url.find_first_of("?#"));
  std::string path = percent_decoded(url);
  if (path.empty() || path == "/") return std::string(kIndex);
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  // The match is case-sensitive, and order does not matter: "/a.woff2" does not end with ".woff".
  for (auto [extension, type] : kTypes)
    if (path.ends_with(extension)) return std::string(type);
  return "application/octet-stream";
}

Result<PageAsset> load_page_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  const EmbeddedAsset* asset = find_asset(assets, path);
  if (!asset) asset = find_asset(assets, kIndex);
  if (!asset) return Error{"page has no index.html", {}};
  std::string body(asset->size, '\0');
  std::size_t size = body.size();
  // size goes in as the buffer's capacity and comes back as the bytes written, so output that is
  // too short is caught as well as output that does not fit.
  if (BrotliDecoderDecompress(asset->brotli_size, asset->brotli, &size, reinterpret_cast<std::uint8_t*>(body.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != body.size())
    return Error{"page asset is damaged", asset->path};
  // Path and type are those of the asset found, so an unknown "/notes.txt" answered with the index
  // is text/html.
  return PageAsset{asset->path, mime_type_for(asset->path), std::move(body)};
}

// Unpacks the index in full, so a damaged one fails here as well as a missing one.
pellora_common::Status check_page_assets(std::span<const EmbeddedAsset> assets) {
  auto index = load_page_asset(assets, kIndex);
  if (!index) return index.error();
  return pellora_common::Done{};
}

}  // namespace pellora_sync::shell
