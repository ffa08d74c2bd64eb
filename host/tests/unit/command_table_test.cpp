#include "shell/command_table.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "shell/shell_context.hpp"

namespace pellora_sync::shell {
namespace {

namespace json = boost::json;

TEST(CommandTable, AppCommandsNeedNoGrantAndShellOperationsDo) {
  CommandTable table;
  int ran = 0;
  CommandHandler counting = [&ran](const json::object&, Reply reply) {
    ++ran;
    reply(json::value(nullptr));
  };
  add_app_command(table, "get_path", counting);
  add_shell_operation(table, "dialog.open", counting);
  add_shell_operation(table, "process.exit", counting);
  const Grants grants{"dialog.open", "process.relaunch"};
  struct Case {
    const char* cmd;
    bool ok;
    const char* error;
  };
  for (const auto& c : {Case{"get_path", true, ""}, Case{"dialog.open", true, ""},
                        Case{"process.exit", false, "command process.exit is not allowed"},
                        Case{"process.relaunch", false, "unknown command process.relaunch"},
                        Case{"GET_PATH", false, "unknown command GET_PATH"}}) {
    std::optional<Answer> answer;
    const int before = ran;
    dispatch(table, grants, c.cmd, {}, [&answer](Answer a) { answer = std::move(a); });
    ASSERT_TRUE(answer.has_value()) << c.cmd;
    EXPECT_EQ(answer->ok(), c.ok) << c.cmd;
    EXPECT_EQ(ran - before, c.ok ? 1 : 0) << c.cmd;
    if (!c.ok) {
      EXPECT_EQ(answer->error().message, c.error);
    }
  }
}

TEST(CommandTable, OnlyTheAppsOwnOriginBelongsToTheApp) {
  ShellContext context;
  context.origin = "pellora://app";
  const std::pair<const char*, bool> cases[] = {
      {"pellora://app/index.html", true}, {"pellora://app", true},          {"pellora://app/#x", true},
      {"pellora://app?x", true},          {"pellora://apple/", false},      {"pellora://app.evil/", false},
      {"https://example.com/", false},    {"pellora://other/index.html", false}, {"about:blank", false},
  };
  for (auto [url, own] : cases) EXPECT_EQ(is_app_origin(context, url), own) << url;
}

}  // namespace
}  // namespace pellora_sync::shell
