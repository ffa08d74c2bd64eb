/*
 * Reads the page's theme note and gives the canvas colour for each theme, keeping no state.
 */
#include "shell/page_theme.hpp"

#include <boost/json/parse.hpp>

namespace pellora_sync::shell {

std::optional<bool> theme_note_is_dark(std::string_view json_text) {
  boost::system::error_code failed;
  const boost::json::value note = boost::json::parse(json_text, failed);
  // Exactly one member is accepted, so {"theme":"dark","x":1} is no note. Text that does not parse
  // gives nothing, which callers must keep apart from false, the light theme.
  if (failed || !note.is_object() || note.as_object().size() != 1) return std::nullopt;
  const auto* theme = note.as_object().if_contains("theme");
  if (!theme || !theme->is_string()) return std::nullopt;
  if (theme->as_string() == "dark") return true;
  if (theme->as_string() == "light") return false;
  return std::nullopt;
}

// --pl-canvas of the page's style sheet: oklch(97% 0.01 95) and oklch(16% 0.02 230).
Rgb page_canvas(bool dark) { return dark ? Rgb{5, 15, 20} : Rgb{247, 245, 238}; }

}  // namespace pellora_sync::shell
