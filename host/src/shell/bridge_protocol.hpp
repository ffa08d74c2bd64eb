#pragma once
// The page ↔ host wire format (see BRIDGE.md): parsing a page call and writing
// the host's replies, events and channel messages.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "pellora_common/result.hpp"

namespace pellora_sync::shell {

struct BridgeCall {
  std::int64_t id = 0;
  std::string cmd;
  boost::json::object args;
};

pellora_common::Result<BridgeCall> parse_bridge_call(std::string_view text);

std::string reply_message(std::int64_t id, const pellora_common::Result<boost::json::value>& answer);
std::string event_message(std::string_view event, const boost::json::value& payload);
std::string channel_message(std::int64_t channel, const boost::json::value& message);

// The script that hands one message to the page.
std::string delivery_script(std::string_view message);

// Argument readers: a missing key or a value of another JSON type is an error.
pellora_common::Result<std::string> string_arg(const boost::json::object& args, std::string_view key);
pellora_common::Result<bool> bool_arg(const boost::json::object& args, std::string_view key);
pellora_common::Result<std::int64_t> int_arg(const boost::json::object& args, std::string_view key);
pellora_common::Result<std::vector<std::string>> string_list_arg(const boost::json::object& args,
                                                                     std::string_view key);

}  // namespace pellora_sync::shell
