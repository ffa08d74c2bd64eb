/*
 * Checks how the update item joins the standard menu bar and what choosing it emits. A fake
 * emitter records events and returns a chosen outcome, while captured sinks show what reaches
 * standard error.
 */
#include "app/app_menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captured_output.hpp"

namespace pellora_sync {
namespace {

using shell::MenuRole;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AppMenu, HelpListsAboutThenASeparatorThenCheckForUpdates) {
  const auto menu = with_update_check_item(shell::standard_menu_bar());
  // ASSERT guards the reads below: back and the indexes need the sizes checked first.
  ASSERT_EQ(menu.size(), 4u);
  const auto& help = menu.back();
  EXPECT_EQ(help.id, shell::kHelpSubmenuId);
  ASSERT_EQ(help.items.size(), 3u);
  EXPECT_EQ(help.items[0].role, MenuRole::about);
  EXPECT_EQ(help.items[1].role, MenuRole::separator);
  EXPECT_EQ(help.items[2].role, MenuRole::custom);
  EXPECT_EQ(help.items[2].id, "check_for_updates");
  EXPECT_EQ(help.items[2].text, "Check for Updates...");
  EXPECT_TRUE(help.items[2].enabled);
  EXPECT_EQ(help.items[2].shortcut, "");
  // Only Help changes.
  auto standard = shell::standard_menu_bar();
  // The bound stops before the last submenu, Help, the one expected to differ.
  for (std::size_t i = 0; i + 1 < menu.size(); ++i) EXPECT_EQ(menu[i].items.size(), standard[i].items.size());
}

TEST(AppMenu, WithoutAStandardHelpSubmenuTheMenuStaysAsItIs) {
  shell::MenuBar menu = shell::standard_menu_bar();
  // Help is the last standard submenu, so this leaves a bar with no place for the item.
  menu.pop_back();
  const auto extended = with_update_check_item(menu);
  ASSERT_EQ(extended.size(), menu.size());
  for (std::size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(extended[i].items.size(), menu[i].items.size());
}

struct Emitted {
  std::vector<std::pair<std::string, boost::json::value>> events;
  // The returned function holds this object's pointer, so the Emitted object must outlive it.
  EmitEvent emitter(pellora_common::Status outcome) {
    return [this, outcome](std::string_view event, boost::json::value payload) {
      events.emplace_back(std::string(event), std::move(payload));
      return outcome;
    };
  }
};

TEST(AppMenu, CheckForUpdatesSendsOneEventWithANullPayload) {
  struct Case {
    const char* item;
    std::size_t events;
  };
  // The item's id has underscores and the event's name hyphens; the third case checks that the
  // event's name is not taken for an id.
  for (const auto& c : {Case{"check_for_updates", 1}, Case{"about", 0}, Case{"check-for-updates", 0}, Case{"", 0}}) {
    CapturedOutput captured;
    Emitted emitted;
    handle_menu_item(c.item, emitted.emitter(pellora_common::Done{}), captured.sinks());
    ASSERT_EQ(emitted.events.size(), c.events) << c.item;
    if (c.events) {
      EXPECT_EQ(emitted.events[0].first, "check-for-updates");
      EXPECT_TRUE(emitted.events[0].second.is_null());
    }
    EXPECT_THAT(captured.err(), IsEmpty());
  }
}

TEST(AppMenu, AFailedEmitIsWrittenToStandardErrorAndTheAppGoesOn) {
  CapturedOutput captured;
  Emitted emitted;
  // The failure arrives as a returned status, and its message alone follows the fixed prefix.
  handle_menu_item("check_for_updates", emitted.emitter(pellora_common::Error{"the window is closed", {}}),
                   captured.sinks());
  EXPECT_THAT(captured.err(), ElementsAre("failed to emit update check event: the window is closed"));
}

}  // namespace
}  // namespace pellora_sync
