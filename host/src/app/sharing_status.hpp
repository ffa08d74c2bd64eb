#pragma once
// Whether sharing runs after a restart the host made by itself (the network
// address changed): the page has no call of its own waiting for that answer,
// so it learns it from this event.

#include <string_view>

#include <boost/json/value.hpp>

#include "pellora_common/result.hpp"

namespace pellora_sync {

inline constexpr std::string_view kSharingStatusEvent = "sharing-status";

// {"running": true}, or {"running": false, "error": TEXT} with the text a
// `set_paths` would have answered.
boost::json::value sharing_status_payload(const pellora_common::Status& started);

}  // namespace pellora_sync
