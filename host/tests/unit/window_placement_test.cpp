#include "shell/window_placement.hpp"

#include <gtest/gtest.h>

namespace pellora_sync::shell {
namespace {

TEST(WindowPlacement, AWindowOffEveryScreenComesBackOntoTheWorkArea) {
  const ScreenRect work{0, 0, 1920, 1040};  // a 1080p screen above its task bar
  struct Case {
    ScreenRect saved;
    ScreenRect placed;
  };
  const Case cases[] = {
      {{100, 100, 1380, 900}, {100, 100, 1380, 900}},        // already on it: unchanged
      {{2020, 100, 3300, 900}, {640, 100, 1920, 900}},       // was on a monitor to the right
      {{-3000, 200, -1720, 1000}, {0, 200, 1280, 1000}},     // was on a monitor to the left
      {{300, -900, 1580, -100}, {300, 0, 1580, 800}},        // was on a monitor above
      {{300, 1500, 1580, 2300}, {300, 240, 1580, 1040}},     // was below
      {{-100, -100, 2460, 1340}, {0, 0, 1920, 1040}},        // larger than the screen: cut to it
      {{1800, 1000, 3080, 1800}, {640, 240, 1920, 1040}},    // mostly off the corner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_on_work_area(c.saved, work), c.placed) << c.saved.left << "," << c.saved.top;
  }
  // A work area that does not start at the origin (a second monitor).
  EXPECT_EQ(place_on_work_area({0, 0, 1280, 800}, {1920, 0, 3840, 1200}), (ScreenRect{1920, 0, 3200, 800}));
}

TEST(WindowPlacement, TheTitleStripIsTheWindowsTop) {
  EXPECT_EQ(title_strip({10, 20, 1290, 820}), (ScreenRect{10, 20, 1290, 20 + kTitleStripHeight}));
  EXPECT_EQ(title_strip({10, 20, 200, 30}), (ScreenRect{10, 20, 200, 30}));
}

}  // namespace
}  // namespace pellora_sync::shell
