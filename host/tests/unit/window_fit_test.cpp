// The window's minimum and first size against the display's work area.

#include "shell/window_fit.hpp"

#include <gtest/gtest.h>

namespace pellora_sync::shell {
namespace {

// The first size here is smaller than the minimum, so wherever the work area is known it is raised
// to the fitted minimum.
TEST(WindowFit, CutsTheMinimumAndFirstSizeToSmallWorkAreasOnly) {
  const WindowSize minimum{1280, 800};
  const WindowSize first{800, 600};
  struct Case {
    const char* name;
    WindowSize work_area;
    FittedSizes expected;
  };
  // For 1366 x 741 the minimum keeps its width of 1280 and its height drops from 800 to 741; the
  // first size of 800 x 600 then rises to 1280 x 741. A work area of 0 x 0 changes neither size.
  const Case cases[] = {
      {"full HD", {1920, 1052}, {{1280, 800}, {1280, 800}}},
      {"exactly the minimum", {1280, 800}, {{1280, 800}, {1280, 800}}},
      {"1366 x 768 laptop with a panel", {1366, 741}, {{1280, 741}, {1280, 741}}},
      {"1920 x 1080 at 150 %", {1280, 720}, {{1280, 720}, {1280, 720}}},
      {"small tablet", {1024, 600}, {{1024, 600}, {1024, 600}}},
      {"unknown work area", {0, 0}, {{1280, 800}, {800, 600}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_work_area(minimum, first, c.work_area), c.expected) << c.name;
  }
}

TEST(WindowFit, AFirstSizeAboveTheMinimumIsKeptWhileItFits) {
  EXPECT_EQ(fit_to_work_area({1280, 800}, {1500, 950}, {1920, 1080}), (FittedSizes{{1280, 800}, {1500, 950}}));
  // Width and height are cut separately: 1500 becomes 1366 and 950 becomes 768, while the minimum
  // loses only height.
  EXPECT_EQ(fit_to_work_area({1280, 800}, {1500, 950}, {1366, 768}), (FittedSizes{{1280, 768}, {1366, 768}}));
}

}  // namespace
}  // namespace pellora_sync::shell
