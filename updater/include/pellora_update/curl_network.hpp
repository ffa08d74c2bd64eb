#pragma once
// The one place the application's HTTPS requests get their proxy and
// certificate settings (network_settings.hpp), for update checks and error
// reports alike.

#include <string>

#include <curl/curl.h>

namespace pellora_update {

// Sets the proxy the system names for `url` (with the signed-in user's
// credentials) and the certificate checks on `curl`. May take a few seconds
// where the system detects its proxy or runs a proxy script.
void apply_network_settings(CURL* curl, const std::string& url);

}  // namespace pellora_update
