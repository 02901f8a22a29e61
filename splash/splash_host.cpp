// The splash on hosts without a window system of ours: there is no window to show or take down.
#include "splash/splash.h"

namespace zorva {

SplashWindow StartSplash(void* /*instance*/, int /*showCommand*/) {
  return nullptr;
}

void CloseSplash(SplashWindow /*window*/) {}

}  // namespace zorva
