// The splash screen: "setup.bmp" shown borderless and centred, from a thread of its own, while
// the launcher unpacks.
#pragma once

namespace zorva {

// A window handle (HWND on Windows); null when there is no splash.
using SplashWindow = void*;

// Starts the splash thread and waits at most 30000 ms for its window to be shown. Returns the
// window, or null when none could be made in time. On the host there is no splash: null.
SplashWindow StartSplash(void* instance, int showCommand);

// Takes the splash down: sends WM_DESTROY to the window and returns once the splash thread has
// handled it. Does nothing for a null window.
void CloseSplash(SplashWindow window);

}  // namespace zorva
