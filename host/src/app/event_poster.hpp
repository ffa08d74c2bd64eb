#pragma once
// How the host's own parts send an event to the page.

#include <functional>
#include <string_view>

#include <boost/json/value.hpp>

namespace pellora_sync {

// Sends an event to the page; callable from any thread.
using EventPoster = std::function<void(std::string_view event, boost::json::value payload)>;

}  // namespace pellora_sync
