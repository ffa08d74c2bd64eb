#include "app/network_settings.hpp"

namespace pellora_sync {

// The network check that points to the settings runs on Windows only.
SettingsPageOpener system_settings_opener() { return {}; }

}  // namespace pellora_sync
