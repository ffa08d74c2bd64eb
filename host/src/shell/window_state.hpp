#pragma once
// Window-state persistence: every window's size, position, previous position,
// maximized, visible, decorated and full-screen state, by label, in one JSON file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "pellora_common/result.hpp"

namespace pellora_sync::shell {

inline constexpr const char* kWindowStateFileName = ".window-state.json";

struct WindowState {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int prev_x = 0;  // where the window was before it was last maximized or made full screen
  int prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// The file in the per-user configuration folder under the application identifier.
std::filesystem::path window_state_file(const std::filesystem::path& user_config_dir, const std::string& identifier);

std::string window_states_json(const WindowStates& states);
// Unknown members are ignored and missing ones keep their defaults; a window
// entry that is not an object is skipped.
pellora_common::Result<WindowStates> parse_window_states(std::string_view text);

// A missing file is no saved state.
pellora_common::Result<WindowStates> load_window_states(const std::filesystem::path& file);
// Replaces the entry of `label`, keeping the other windows' entries.
pellora_common::Status save_window_state(const std::filesystem::path& file, const std::string& label,
                                             const WindowState& state);

}  // namespace pellora_sync::shell
