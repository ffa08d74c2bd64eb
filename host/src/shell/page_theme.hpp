#pragma once
// The page's theme as the window follows it: the note the page's document script
// sends ({"theme":"dark"} or {"theme":"light"}) and the colour shown before the
// page paints, the page's own canvas colour.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellora_sync::shell {

struct Rgb {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// True for a dark theme; nothing for any other message.
std::optional<bool> theme_note_is_dark(std::string_view json_text);

Rgb page_canvas(bool dark);

}  // namespace pellora_sync::shell
