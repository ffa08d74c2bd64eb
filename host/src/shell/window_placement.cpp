/*
 * Computes, from rectangles alone, a window's title strip and its place within a work area.
 */
#include "shell/window_placement.hpp"

#include <algorithm>

namespace pellora_sync::shell {

ScreenRect title_strip(ScreenRect window) {
  return {window.left, window.top, window.right, std::min(window.bottom, window.top + kTitleStripHeight)};
}

ScreenRect place_on_work_area(ScreenRect window, ScreenRect work_area) {
  const int width = std::min(window.right - window.left, work_area.right - work_area.left);
  const int height = std::min(window.bottom - window.top, work_area.bottom - work_area.top);
  // The width was cut first, so the bounds stay in order: an 800-wide window at 2000 on a work
  // area from 0 to 1920 gets left 1120.
  const int left = std::clamp(window.left, work_area.left, work_area.right - width);
  const int top = std::clamp(window.top, work_area.top, work_area.bottom - height);
  return {left, top, left + width, top + height};
}

}  // namespace pellora_sync::shell
