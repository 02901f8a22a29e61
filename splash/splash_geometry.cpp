#include "splash/splash_geometry.h"

namespace zorva {

namespace {

// Half the difference of two extents, truncated toward zero as C++ division does. The extents
// and their difference are taken in 64 bits so that no rectangle's corners overflow on the way;
// for any real screen the result fits in 32 bits.
int32_t HalfDifference(int64_t outer, int64_t inner) {
  return static_cast<int32_t>((outer - inner) / 2);
}

int64_t Width(const SplashRect& r) {
  return int64_t{r.right} - r.left;
}
int64_t Height(const SplashRect& r) {
  return int64_t{r.bottom} - r.top;
}

}  // namespace

SplashPosition CenteredPosition(const SplashRect& desktop, const SplashRect& window) {
  return SplashPosition{HalfDifference(Width(desktop), Width(window)),
                        HalfDifference(Height(desktop), Height(window))};
}

}  // namespace zorva
