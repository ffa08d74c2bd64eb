// The Windows window's decisions around WebView2 that are not about the page's
// messages: recovering from failures, the context menu and the Edit menu, and
// what a user without WebView2 is told.

#include <gtest/gtest.h>

#include "shell/page_editing.hpp"
#include "shell/webview2_start.hpp"
#include "shell/webview_recovery.hpp"

namespace pellora_sync::shell {
namespace {

using namespace std::chrono_literals;

// Passes the current time in as an argument, so the one-minute limit is tested without waiting.
TEST(WebViewRecovery, RecoversOnceThenTellsTheUser) {
  // One hour after the clock's epoch, so that subtracting the longest gap below, ten minutes,
  // still gives a time after the epoch.
  const RecoveryClock::time_point now{1h};
  struct Case {
    WebViewFailure failure;
    // Empty means that no recovery has happened yet, which is a different case from 0s, a recovery
    // at this very moment.
    std::optional<RecoveryClock::duration> since_last;  // since the last recovery, if any
    RecoveryStep step;
  };
  // The kind of failure picks the first step: a renderer failure reloads the page, while a lost
  // browser process or a failed start needs a new web view. The time since the last recovery
  // decides whether that step is still allowed: 59s gives up, and exactly 60s counts as a first
  // failure again.
  const Case cases[] = {
      {WebViewFailure::renderer_exited, {}, RecoveryStep::reload},
      {WebViewFailure::renderer_unresponsive, {}, RecoveryStep::reload},
      {WebViewFailure::browser_exited, {}, RecoveryStep::recreate},
      {WebViewFailure::start, {}, RecoveryStep::recreate},
      {WebViewFailure::renderer_exited, 5s, RecoveryStep::give_up},
      {WebViewFailure::start, 0s, RecoveryStep::give_up},
      {WebViewFailure::browser_exited, 59s, RecoveryStep::give_up},
      // A page that ran for a minute since has recovered: the next failure is a first one.
      {WebViewFailure::renderer_exited, 60s, RecoveryStep::reload},
      {WebViewFailure::browser_exited, 10min, RecoveryStep::recreate},
  };
  for (const Case& c : cases) {
    std::optional<RecoveryClock::time_point> last;
    if (c.since_last) last = now - *c.since_last;
    // On a mismatch the gap is printed in the clock's own ticks, with -1 standing for no earlier
    // recovery.
    EXPECT_EQ(next_recovery(c.failure, last, now), c.step)
        << static_cast<int>(c.failure) << " " << (c.since_last ? c.since_last->count() : -1);
  }
}

TEST(WebViewRecovery, SaysWhatFailedAndWhatIsDone) {
  // With an empty detail the line has no parentheses at all; the next case shows where a detail
  // goes.
  EXPECT_EQ(failure_log_line(WebViewFailure::renderer_exited, "", RecoveryStep::reload),
            "webview2: the page's renderer process ended; reloading the page");
  EXPECT_EQ(failure_log_line(WebViewFailure::start, "environment: error 0x80070005", RecoveryStep::recreate),
            "webview2: the web view could not be created (environment: error 0x80070005); creating the web view again");
  // Only fragments of the user's message are checked, the cause and the advice, so the rest of its
  // wording may change.
  const std::string message = failure_message(WebViewFailure::browser_exited, "");
  EXPECT_NE(message.find("browser process ended"), std::string::npos) << message;
  EXPECT_NE(message.find("start it again"), std::string::npos) << message;
}

TEST(PageEditing, TheContextMenuKeepsOnlyEditingInFieldsAndCopyOfASelection) {
  struct Case {
    const char* name;
    bool editable, selection, kept;
  };
  // Inside a field the four editing commands stay, and cut needs no selection there. Outside a
  // field only copy stays, and only with a selection. The item's name decides first:
  // inspectElement, emoji or an empty name is dropped even in a field, so an unknown item does not
  // appear.
  const Case cases[] = {
      {"cut", true, false, true},          {"copy", true, true, true},        {"paste", true, false, true},
      {"selectAll", true, false, true},    {"inspectElement", true, false, false},
      {"emoji", true, false, false},       {"spellcheck", true, false, false},
      {"copy", false, true, true},         {"cut", false, true, false},       {"paste", false, true, false},
      {"copy", false, false, false},       {"back", false, false, false},     {"reload", false, false, false},
      {"print", false, false, false},      {"saveAs", false, false, false},   {"inspectElement", false, true, false},
      {"", true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keeps_context_menu_item(c.name, c.editable, c.selection), c.kept)
        << c.name << " editable=" << c.editable << " selection=" << c.selection;
  }
}

TEST(PageEditing, TheEditMenuSendsTheBrowsersOwnEditingCommands) {
  const std::pair<MenuRole, const char*> cases[] = {
      {MenuRole::undo, "undo"}, {MenuRole::redo, "redo"},   {MenuRole::cut, "cut"},
      {MenuRole::copy, "copy"}, {MenuRole::paste, "paste"}, {MenuRole::select_all, "selectAll"},
  };
  for (auto [role, command] : cases) {
    // Each editing role yields a key press that carries the command and then the matching release.
    // The order matters, and the release names no command.
    const auto events = edit_key_events(role);
    ASSERT_EQ(events.size(), 2u) << command;
    EXPECT_EQ(events[0], std::string(R"({"type":"rawKeyDown","commands":[")") + command + R"("]})");
    EXPECT_EQ(events[1], R"({"type":"keyUp"})");
  }
  // Roles that are not about editing give an empty list, which tells them apart from the six
  // above.
  for (MenuRole other : {MenuRole::close_window, MenuRole::exit, MenuRole::about, MenuRole::custom}) {
    EXPECT_TRUE(edit_key_events(other).empty()) << static_cast<int>(other);
  }
}

TEST(WebView2Start, TheMessageNamesWhatIsMissing) {
  const std::string loader = webview2_missing_message(WebView2Missing::loader, "C:\\Program Files\\Pellora Sync");
  EXPECT_NE(loader.find("WebView2Loader.dll is missing from its folder (C:\\Program Files\\Pellora Sync)"),
            std::string::npos)
      << loader;
  // Each message must leave out the other cause, so the user is not sent to install the runtime
  // when the loader file is what is missing.
  EXPECT_EQ(loader.find("Runtime"), std::string::npos) << loader;
  const std::string runtime = webview2_missing_message(WebView2Missing::runtime, "C:\\x");
  EXPECT_NE(runtime.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << runtime;
  EXPECT_NE(runtime.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << runtime;
  EXPECT_EQ(runtime.find("WebView2Loader.dll"), std::string::npos) << runtime;
}

TEST(WebView2Start, UserDataLivesBesideTheLogs) {
  // The base folder is an argument, so the layout can be checked without touching a real user
  // folder.
  EXPECT_EQ(webview2_user_data_folder(std::filesystem::path("base")),
            std::filesystem::path("base") / "PelloraSync" / "WebView2");
}

}  // namespace
}  // namespace pellora_sync::shell
