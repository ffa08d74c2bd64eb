#pragma once
// Where a restored window goes when the place it was saved at is no longer on
// any screen (its monitor unplugged, the layout changed): onto the work area of
// the nearest one, whole where it fits.

namespace pellora_sync::shell {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The height of the strip at the window's top that must lie on a screen for the
// user to reach its title bar.
inline constexpr int kTitleStripHeight = 32;

// The window's title strip, which must meet a work area for the window to stay where it is.
ScreenRect title_strip(ScreenRect window);

// `window` moved (and cut, where it is larger) to lie within `work_area`.
ScreenRect place_on_work_area(ScreenRect window, ScreenRect work_area);

}  // namespace pellora_sync::shell
