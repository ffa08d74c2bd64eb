/*
 * Converts message text between UTF-8 and UTF-16, decoding by hand towards the page.
 */
#include "shell/page_messages.hpp"

#include "pellora_common/utf8.hpp"

namespace pellora_sync::shell {

std::u16string posted_message_text(std::string_view message) {
  // The loop reads continuation bytes without checking bounds, which holds only because the text
  // is made valid first.
  const std::string valid = pellora_common::to_valid_utf8(message);
  std::u16string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead's payload bits: E2 82 AC has length 3, 0xE2 & 0x0F is 2, and the
    // loop reaches 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    i += length;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::string page_call_text(std::u16string_view text) { return pellora_common::utf8_from_utf16(text); }

}  // namespace pellora_sync::shell
