/*
 * Turns window states into JSON text and back, and keeps them in one file. Loading reads the whole
 * file and parses it, tolerating absent or mistyped members. Saving first loads what is there,
 * replaces one label's entry, then writes all entries out again through a temporary file. Nothing
 * is cached between calls, so each save builds on the file as it stands at that moment.
 */
#include "shell/window_state.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "pellora_common/path_text.hpp"

namespace pellora_sync::shell {

namespace json = boost::json;
namespace fs = std::filesystem;
using pellora_common::Error;
using pellora_common::Result;

namespace {

json::object to_json(const WindowState& s) {
  return {{"width", s.width},         {"height", s.height},       {"x", s.x},
          {"y", s.y},                 {"prev_x", s.prev_x},       {"prev_y", s.prev_y},
          {"maximized", s.maximized}, {"visible", s.visible},     {"decorated", s.decorated},
          {"fullscreen", s.fullscreen}};
}

void read_int(const json::object& o, std::string_view key, int& field) {
  // A member of another type, such as 800.0 (a double) or a string, leaves the field at its
  // default.
  if (const auto* v = o.if_contains(key); v && v->is_int64()) field = static_cast<int>(v->as_int64());
}

void read_bool(const json::object& o, std::string_view key, bool& field) {
  if (const auto* v = o.if_contains(key); v && v->is_bool()) field = v->as_bool();
}

WindowState from_json(const json::object& o) {
  WindowState s;
  read_int(o, "width", s.width);
  read_int(o, "height", s.height);
  read_int(o, "x", s.x);
  read_int(o, "y", s.y);
  read_int(o, "prev_x", s.prev_x);
  read_int(o, "prev_y", s.prev_y);
  read_bool(o, "maximized", s.maximized);
  read_bool(o, "visible", s.visible);
  read_bool(o, "decorated", s.decorated);
  read_bool(o, "fullscreen", s.fullscreen);
  return s;
}

}  // namespace

fs::path window_state_file(const fs::path& user_config_dir, const std::string& identifier) {
  return user_config_dir / identifier / kWindowStateFileName;
}

std::string window_states_json(const WindowStates& states) {
  json::object all;
  for (const auto& [label, state] : states) all[label] = to_json(state);
  return json::serialize(all);
}

Result<WindowStates> parse_window_states(std::string_view text) {
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec || !parsed.is_object()) return Error{"window state file is not a JSON object", ec.message()};
  WindowStates states;
  for (const auto& [label, entry] : parsed.as_object())
    if (entry.is_object()) states[std::string(label)] = from_json(entry.as_object());
  return states;
}

Result<WindowStates> load_window_states(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened counts as no saved state, so a first start is not an error.
  if (!in) return WindowStates{};
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return parse_window_states(text);
}

pellora_common::Status save_window_state(const fs::path& file, const std::string& label,
                                             const WindowState& state) {
  auto states = load_window_states(file);
  // When the old text does not parse, the update starts from an empty map, and the new file holds
  // this label alone.
  WindowStates updated = states ? std::move(states).value() : WindowStates{};
  updated[label] = state;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error{"cannot create the configuration folder", ec.message()};
  // Written beside and renamed over, so a crash never leaves half a file.
  fs::path temporary = file;
  // Appending to the name keeps the temporary file in the same folder, so the rename stays within
  // one file system.
  temporary += ".tmp";
  {
    // The inner block closes the stream before the rename; an open file could hold unflushed text,
    // and Windows may refuse to rename it.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << window_states_json(updated);
    if (!out) return Error{"cannot write the window state", pellora_common::path_text(temporary)};
  }
  fs::rename(temporary, file, ec);
  if (ec) return Error{"cannot write the window state", ec.message()};
  return pellora_common::Done{};
}

}  // namespace pellora_sync::shell
