#pragma once
// The per-user configuration folder the toolkit names for this platform, as a
// path (its text is UTF-8).

#include <filesystem>

#include <wx/stdpaths.h>

#include "pellora_common/path_text.hpp"

namespace pellora_sync::shell {

inline std::filesystem::path user_config_folder() {
  return pellora_common::path_from_text(wxStandardPaths::Get().GetUserConfigDir().utf8_string());
}

}  // namespace pellora_sync::shell
