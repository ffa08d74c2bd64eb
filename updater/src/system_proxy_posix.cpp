// Windows asks WinHTTP (system_proxy_windows.cpp).
#include "pellora_update/network_settings.hpp"

namespace pellora_update {

// libcurl itself reads the proxy variables (https_proxy, no_proxy), which is
// where these systems keep the proxy for programs like this one.
SystemProxy read_system_proxy(std::string_view) { return {}; }

}  // namespace pellora_update
