#include "shell/bridge_protocol.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace pellora_sync::shell {
namespace {

namespace json = boost::json;

TEST(BridgeProtocol, ParsesACall) {
  auto call = parse_bridge_call(R"({"id":7,"cmd":"set_paths","args":{"path":"/m","selectedRoots":["Rock/"]}})");
  ASSERT_TRUE(call.ok()) << call.error().message;
  EXPECT_EQ(call.value().id, 7);
  EXPECT_EQ(call.value().cmd, "set_paths");
  EXPECT_EQ(json::value(call.value().args), json::parse(R"({"path":"/m","selectedRoots":["Rock/"]})"));
}

TEST(BridgeProtocol, ArgumentsDefaultToAnEmptyObject) {
  auto call = parse_bridge_call(R"({"id":1,"cmd":"get_path"})");
  ASSERT_TRUE(call.ok());
  EXPECT_TRUE(call.value().args.empty());
}

TEST(BridgeProtocol, RejectsMalformedCalls) {
  for (const char* text : {"", "not json", "[1]", R"({"cmd":"get_path","args":{}})", R"({"id":0,"cmd":"x"})",
                           R"({"id":-3,"cmd":"x"})", R"({"id":"1","cmd":"x"})", R"({"id":1})",
                           R"({"id":1,"cmd":2})", R"({"id":1,"cmd":"x","args":[]})"}) {
    EXPECT_FALSE(parse_bridge_call(text).ok()) << text;
  }
}

TEST(BridgeProtocol, WritesRepliesEventsAndChannelMessages) {
  EXPECT_EQ(json::parse(reply_message(3, json::value(nullptr))),
            json::parse(R"({"kind":"result","id":3,"ok":true,"value":null})"));
  EXPECT_EQ(json::parse(reply_message(4, pellora_common::Error{"can't list files", "disk gone"})),
            json::parse(R"({"kind":"result","id":4,"ok":false,"error":"can't list files"})"));
  EXPECT_EQ(json::parse(event_message("check-for-updates", nullptr)),
            json::parse(R"({"kind":"event","event":"check-for-updates","payload":null})"));
  EXPECT_EQ(json::parse(channel_message(2, json::object{{"event", "Finished"}})),
            json::parse(R"({"kind":"channel","channel":2,"message":{"event":"Finished"}})"));
}

TEST(BridgeProtocol, DeliveryScriptCarriesTheMessageAsText) {
  // Quotes, backslashes and line separators stay inside the string literal.
  const std::string message = reply_message(1, json::value("</script>\"'\\);\u2028\u2029\n"));
  const std::string prefix = "window.__PELLORA__ && window.__PELLORA__.receive(";
  const std::string script = delivery_script(message);
  ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(");")) << script;
  const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
  // The literal is a JSON string too; read as one, it gives the message back unchanged.
  EXPECT_EQ(json::parse(literal).as_string(), message);
}

TEST(BridgeProtocol, ArgumentReadersCheckPresenceAndType) {
  const auto args = json::parse(R"({"s":"x","b":true,"n":5,"list":["a","b"],"mixed":["a",1]})").as_object();
  EXPECT_EQ(string_arg(args, "s").value(), "x");
  EXPECT_FALSE(string_arg(args, "missing").ok());
  EXPECT_FALSE(string_arg(args, "n").ok());
  EXPECT_TRUE(bool_arg(args, "b").value());
  EXPECT_FALSE(bool_arg(args, "s").ok());
  EXPECT_EQ(int_arg(args, "n").value(), 5);
  EXPECT_FALSE(int_arg(args, "b").ok());
  EXPECT_EQ(string_list_arg(args, "list").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(string_list_arg(args, "mixed").ok());
  EXPECT_FALSE(string_list_arg(args, "s").ok());
}

}  // namespace
}  // namespace pellora_sync::shell
