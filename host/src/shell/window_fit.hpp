#pragma once
// The window's minimum and first size on the display it opens on: never larger
// than the display's work area, so a laptop screen shows the whole window.

namespace pellora_sync::shell {

struct WindowSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct FittedSizes {
  WindowSize minimum;
  WindowSize first;

  friend bool operator==(const FittedSizes&, const FittedSizes&) = default;
};

// Each side of the minimum is cut to the work area's; the first size is at least
// that minimum and at most the work area. An unknown (empty) work area changes nothing.
FittedSizes fit_to_work_area(WindowSize minimum, WindowSize first, WindowSize work_area);

}  // namespace pellora_sync::shell
