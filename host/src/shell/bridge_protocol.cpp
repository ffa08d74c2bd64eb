/*
 * Turns page text into a checked BridgeCall and host answers into JSON messages. The three message
 * writers mark their output with a "kind", by which a result, an event and a channel message can
 * be told apart; delivery_script then wraps such text in a script for the page. The argument
 * readers are for command handlers: they copy a value out of the call's args, or return an error
 * that names the key.
 */
#include "shell/bridge_protocol.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <utility>

namespace pellora_sync::shell {

namespace json = boost::json;
using pellora_common::Error;
using pellora_common::Result;

Result<BridgeCall> parse_bridge_call(std::string_view text) {
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec) return Error{"call is not JSON", ec.message()};
  const auto* call = parsed.if_object();
  if (!call) return Error{"call is not an object", {}};
  const auto* id = call->if_contains("id");
  // Boost.JSON holds a whole number as int64 when it fits, so 0, -3, 1.5 and "7" are all refused
  // here.
  if (!id || !id->is_int64() || id->as_int64() <= 0) return Error{"call has no positive id", {}};
  const auto* cmd = call->if_contains("cmd");
  if (!cmd || !cmd->is_string()) return Error{"call has no command name", {}};
  const auto* args = call->if_contains("args");
  // Leaving args out is allowed and gives an empty object below; an explicit null is not an object
  // and is refused.
  if (args && !args->is_object()) return Error{"call arguments are not an object", {}};
  return BridgeCall{id->as_int64(), std::string(cmd->as_string()), args ? args->as_object() : json::object()};
}

std::string reply_message(std::int64_t id, const Result<json::value>& answer) {
  json::object message{{"kind", "result"}, {"id", id}, {"ok", answer.ok()}};
  if (answer) {
    message["value"] = answer.value();
  } else {
    message["error"] = answer.error().message;
  }
  return json::serialize(message);
}

std::string event_message(std::string_view event, const json::value& payload) {
  return json::serialize(json::object{{"kind", "event"}, {"event", event}, {"payload", payload}});
}

std::string channel_message(std::int64_t channel, const json::value& message) {
  return json::serialize(json::object{{"kind", "channel"}, {"channel", channel}, {"message", message}});
}

std::string delivery_script(std::string_view message) {
  // The message goes over as text in a string literal, which the page reads with JSON.parse:
  // script engines read a big object literal several times slower than JSON.parse reads the
  // same text (a 100,000-file listing: about 0.8 s against 0.25 s in Chromium).
  std::string literal = json::serialize(json::string_view(message.data(), message.size()));
  // Line and paragraph separators end a string literal in engines older than ES2019.
  for (const auto& [raw, escaped] : {std::pair<std::string_view, std::string_view>{"\xE2\x80\xA8", "\\u2028"},
                                     std::pair<std::string_view, std::string_view>{"\xE2\x80\xA9", "\\u2029"}}) {
    // The search resumes behind the inserted text: a separator found at 10 becomes six characters,
    // so the next search starts at 16.
    for (auto at = literal.find(raw); at != std::string::npos; at = literal.find(raw, at + escaped.size())) {
      literal.replace(at, raw.size(), escaped);
    }
  }
  // The guard makes the script do nothing, instead of throwing, in a document where the bridge
  // object is not set.
  return "window.__PELLORA__ && window.__PELLORA__.receive(" + literal + ");";
}

namespace {

// The result points into `args` and is valid only as long as they are; the readers below copy the
// value before they return.
Result<const json::value*> find_arg(const json::object& args, std::string_view key) {
  const auto* value = args.if_contains(key);
  if (!value) return Error{"missing argument " + std::string(key), {}};
  return value;
}

Error mistyped(std::string_view key, std::string_view type) {
  return Error{"argument " + std::string(key) + " must be " + std::string(type), {}};
}

}  // namespace

Result<std::string> string_arg(const json::object& args, std::string_view key) {
  auto value = find_arg(args, key);
  if (!value) return value.error();
  if (!value.value()->is_string()) return mistyped(key, "a string");
  return std::string(value.value()->as_string());
}

Result<bool> bool_arg(const json::object& args, std::string_view key) {
  auto value = find_arg(args, key);
  if (!value) return value.error();
  if (!value.value()->is_bool()) return mistyped(key, "a boolean");
  return value.value()->as_bool();
}

Result<std::int64_t> int_arg(const json::object& args, std::string_view key) {
  auto value = find_arg(args, key);
  if (!value) return value.error();
  if (value.value()->is_int64()) return value.value()->as_int64();
  // Parsed text gives a uint64 only above INT64_MAX, such as 9223372036854775808, which falls
  // through to the error. Smaller unsigned values can come from objects built in code. A number
  // written as 5.0 is a double and is refused too.
  if (value.value()->is_uint64() && value.value()->as_uint64() <= INT64_MAX)
    return static_cast<std::int64_t>(value.value()->as_uint64());
  return mistyped(key, "an integer");
}

Result<std::vector<std::string>> string_list_arg(const json::object& args, std::string_view key) {
  auto value = find_arg(args, key);
  if (!value) return value.error();
  const auto* list = value.value()->if_array();
  if (!list) return mistyped(key, "a list of strings");
  std::vector<std::string> items;
  for (const auto& item : *list) {
    // One item of another type refuses the whole list; an empty list is valid.
    if (!item.is_string()) return mistyped(key, "a list of strings");
    items.emplace_back(item.as_string());
  }
  return items;
}

}  // namespace pellora_sync::shell
