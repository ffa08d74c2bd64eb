#pragma once
// UTF-8 checks for names and request text, which arrive as raw bytes.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace pellora_common {

namespace utf8_detail {

// How far the sequence at the start of `text` is well formed, by the Unicode
// table of well-formed byte sequences (no overlongs, no surrogates).
struct SequenceCheck {
  std::size_t expected;  // bytes the lead byte announces (1 for a bad lead byte)
  std::size_t matched;   // bytes that fit the table, at least one
};

inline SequenceCheck check_sequence(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto fits = [&](std::size_t i, unsigned lo, unsigned hi) {
    return i < text.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned char lead = byte(0);
  std::size_t expected = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
  if (lead < 0x80) return {1, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {1, 0};
  }
  if (!fits(1, lo, hi)) return {expected, 1};
  std::size_t matched = 2;
  while (matched < expected && fits(matched, 0x80, 0xBF)) ++matched;
  return {expected, matched};
}

inline bool is_complete(SequenceCheck check) { return check.matched == check.expected; }

}  // namespace utf8_detail

inline bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    utf8_detail::SequenceCheck check = utf8_detail::check_sequence(text);
    if (!utf8_detail::is_complete(check)) return false;
    text.remove_prefix(check.matched);
  }
  return true;
}

inline std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    utf8_detail::SequenceCheck check = utf8_detail::check_sequence(text);
    std::size_t length = std::max<std::size_t>(check.matched, 1);
    // One replacement character for each maximal part of a well-formed sequence.
    if (utf8_detail::is_complete(check)) {
      out.append(text.substr(0, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    text.remove_prefix(length);
  }
  return out;
}

// UTF-16 (Windows names and system texts) to UTF-8; an unpaired surrogate
// becomes U+FFFD.
inline std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace pellora_common
