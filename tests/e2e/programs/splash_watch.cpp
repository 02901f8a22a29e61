// Watches for the launcher's splash window from outside: reports "watching" once it runs, then,
// as soon as a visible window of class "ZorvaSetupWnd" exists, its rectangle, styles and the
// screen's size, and later how long the window stayed.
//
// usage: splash_watch.exe TIMEOUT_MS
#include <cstdio>
#include <cstdlib>

#include "tests/e2e/programs/e2e_report.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DWORD timeout = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  e2e::Report("watching", "1");
  DWORD start = GetTickCount();
  HWND splash = nullptr;
  while (GetTickCount() - start < timeout) {
    HWND found = FindWindowA("ZorvaSetupWnd", nullptr);
    // Visible means sized and centred: both happen while the window is created, before it is
    // shown.
    if (found != nullptr && IsWindowVisible(found)) {
      splash = found;
      break;
    }
    Sleep(2);
  }
  if (splash == nullptr) {
    e2e::Report("found", "0");
    return 1;
  }
  RECT r;
  GetWindowRect(splash, &r);
  char text[128];
  std::snprintf(text, sizeof(text), "%ld %ld %ld %ld", r.left, r.top, r.right - r.left,
                r.bottom - r.top);
  e2e::Report("rect", text);  // x y width height
  std::snprintf(text, sizeof(text), "0x%08lx",
                static_cast<unsigned long>(GetWindowLongA(splash, GWL_STYLE)));
  e2e::Report("style", text);
  std::snprintf(text, sizeof(text), "0x%08lx",
                static_cast<unsigned long>(GetWindowLongA(splash, GWL_EXSTYLE)));
  e2e::Report("exstyle", text);
  char title[64] = "?";
  GetWindowTextA(splash, title, sizeof(title));
  e2e::Report("title", title);
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  std::snprintf(text, sizeof(text), "%ld %ld", desktop.right - desktop.left,
                desktop.bottom - desktop.top);
  e2e::Report("desktop", text);
  e2e::Report("found", "1");

  DWORD seen = GetTickCount();
  while (IsWindow(splash) && GetTickCount() - start < timeout) Sleep(5);
  e2e::ReportNumber("gone", !IsWindow(splash));
  e2e::ReportNumber("shown_ms", static_cast<long long>(GetTickCount() - seen));
  return 0;
}
