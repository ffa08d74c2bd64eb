/*
 * Finds one parameter in a raw query without collecting the others. The query is split at "&"
 * before anything is decoded, so an encoded "%26" stays part of the value instead of ending it.
 */
#include "http/query_param.hpp"

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: a trailing "%4" stays as it is, while "%41" becomes 4
    // * 16 + 1 = 65, an "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<std::string> extract_path_param(std::string_view target) {
  std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  return query_path_param(target.substr(question + 1));
}

std::optional<std::string> query_path_param(std::string_view query) {
  constexpr std::string_view key = "path=";
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // The key is compared undecoded, so "p%61th=x" is passed over.
    if (piece.starts_with(key)) return to_valid_utf8(percent_decode(piece.substr(key.size())));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace pellora_sync_server
