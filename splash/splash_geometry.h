// Where the splash window goes: centred on the desktop window's rectangle.
#pragma once

#include <cstdint>

namespace zorva {

// A rectangle in screen coordinates, as GetWindowRect reports it.
struct SplashRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct SplashPosition {
  int32_t x;
  int32_t y;
};

// The top-left corner that centres `window` on `desktop`: half of the difference of the widths
// and of the heights, the division truncating toward zero (a window 3 pixels wider than the
// desktop lands at x = -1). The result is a screen position as it stands: the desktop's own left
// and top are not added, and nothing is scaled, so a window larger than the desktop gets negative
// coordinates and keeps its size.
SplashPosition CenteredPosition(const SplashRect& desktop, const SplashRect& window);

}  // namespace zorva
