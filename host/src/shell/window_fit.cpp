/*
 * Cuts a window's minimum and first sizes to the display's work area, each side on its own.
 */
#include "shell/window_fit.hpp"

#include <algorithm>

namespace pellora_sync::shell {

FittedSizes fit_to_work_area(WindowSize minimum, WindowSize first, WindowSize work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return {minimum, first};
  const WindowSize fitted_minimum{std::min(minimum.width, work_area.width),
                                  std::min(minimum.height, work_area.height)};
  // Cutting the minimum first keeps clamp's bounds in order; with minimum 900, first 1200 and work
  // area 800, both widths become 800.
  const WindowSize fitted_first{std::clamp(first.width, fitted_minimum.width, work_area.width),
                                std::clamp(first.height, fitted_minimum.height, work_area.height)};
  return {fitted_minimum, fitted_first};
}

}  // namespace pellora_sync::shell
