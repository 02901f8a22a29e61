// The splash window itself, on the splash thread: its class "ZorvaSetupWnd", a borderless popup
// sized to "setup.bmp" and centred on the desktop, painted from the bitmap.
#pragma once

#include "platform/win32_api.h"

namespace zorva {

// The splash window's class name, by which other programs can find the window.
constexpr char SPLASH_CLASS_NAME[] = "ZorvaSetupWnd";

// The window's size while no bitmap could be loaded: a small plain panel in the system's face
// colour, so that the start of a run still shows that something is happening.
constexpr int NO_BITMAP_WIDTH = 320;
constexpr int NO_BITMAP_HEIGHT = 120;

// Registers "ZorvaSetupWnd" for `instance`; the outcome is not examined (a failure shows as a
// failed window creation).
void RegisterSplashClass(HINSTANCE instance);

// Creates the window, shows it with `showCommand` and paints it once. Null when it cannot be
// created; then nothing is shown.
HWND CreateSplashWindow(HINSTANCE instance, int showCommand);

}  // namespace zorva
