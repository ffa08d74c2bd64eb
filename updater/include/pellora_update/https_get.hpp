#pragma once
// A streaming HTTPS GET for the updater: https only (redirects included), with
// certificate and host name checks, through the system's proxy
// (curl_network.hpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellora_common/result.hpp"

namespace pellora_update {

struct HttpGetRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
};

struct ResponseStart {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // absent when the server sends none
};

// Calls `on_start` once the final response's headers are in (before any body
// byte); when it answers false the body is not read. Then `on_chunk` for every
// piece of the body as it arrives. Answers the status, or the transfer's failure.
pellora_common::Result<long> https_get(const HttpGetRequest& request,
                                            const std::function<bool(const ResponseStart&)>& on_start,
                                            const std::function<void(std::string_view)>& on_chunk);

// "pellora-sync-updater/<version>"
std::string updater_user_agent();

}  // namespace pellora_update
