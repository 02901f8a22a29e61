#include "splash/splash_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zorva {
namespace {

struct CenteringCase {
  const char* what;
  SplashRect desktop;
  int32_t width;   // of the window
  int32_t height;  // of the window
  int32_t x;
  int32_t y;
};

TEST(CenteredPosition, CentresWithTruncatingDivision) {
  const CenteringCase cases[] = {
      {"400x300 on 1024x768", {0, 0, 1024, 768}, 400, 300, 312, 234},
      {"odd differences are truncated", {0, 0, 1024, 768}, 1019, 765, 2, 1},
      {"3 px wider than the desktop goes to -1, not -2", {0, 0, 1024, 768}, 1027, 768, -1, 0},
      {"larger in both directions", {0, 0, 800, 600}, 1001, 1003, -100, -201},
      {"same size", {0, 0, 640, 480}, 640, 480, 0, 0},
      {"empty window", {0, 0, 1024, 768}, 0, 0, 512, 384},
      {"desktop origin is not added", {100, 50, 1124, 818}, 400, 300, 312, 234},
      {"negative desktop origin is not added either", {-1024, -10, 0, 758}, 400, 300, 312, 234},
  };
  for (const CenteringCase& c : cases) {
    // The window's own position must not matter: only its size does.
    for (int32_t origin : {0, 37, -5000}) {
      SplashRect window{origin, origin, origin + c.width, origin + c.height};
      SplashPosition p = CenteredPosition(c.desktop, window);
      EXPECT_EQ(p.x, c.x) << c.what << ", window at " << origin;
      EXPECT_EQ(p.y, c.y) << c.what << ", window at " << origin;
    }
  }
}

TEST(CenteredPosition, ExtremeRectanglesDoNotOverflow) {
  // Corners at the ends of the 32-bit range: the differences are taken without overflow (the
  // sanitizers in the host build would report one).
  SplashRect desktop{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  SplashRect window{INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX};
  SplashPosition p = CenteredPosition(desktop, window);
  int64_t expected = (int64_t{INT32_MAX} - INT32_MIN - 10) / 2;
  EXPECT_EQ(int64_t{p.x}, expected);
  EXPECT_EQ(int64_t{p.y}, expected);
}

}  // namespace
}  // namespace zorva
