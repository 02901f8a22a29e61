// Watches for the launcher's splash window from outside: reports "watching" once it runs, then,
// as soon as a visible window of class "ZorvaSetupWnd" exists, its rectangle, styles and the
// screen's size, and later how long the window stayed.
//
// usage: splash_watch.exe TIMEOUT_MS [RELEASE_FILE]
//
// With RELEASE_FILE, the watcher holds the launcher still once the splash is seen: it suspends
// every thread of the launcher's process but the splash thread, which goes on serving its
// window, reports "held", and resumes them once RELEASE_FILE exists. A picture of the screen
// taken meanwhile shows the splash however fast the package unpacks.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/e2e/programs/e2e_report.h"
// After <windows.h>, which e2e_report.h brings in.
#include <tlhelp32.h>

namespace {

// Suspends every thread of `process` but `keep`. Returns the threads it touched.
std::vector<HANDLE> SuspendOthers(DWORD process, DWORD keep) {
  std::vector<HANDLE> suspended;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return suspended;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == keep) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
      suspended.push_back(thread);
    } else {
      CloseHandle(thread);
    }
  }
  CloseHandle(snapshot);
  return suspended;
}

void HoldUntil(HWND splash, const char* releaseFile) {
  DWORD process = 0;
  DWORD splashThread = GetWindowThreadProcessId(splash, &process);
  std::vector<HANDLE> held = SuspendOthers(process, splashThread);
  e2e::ReportNumber("held", static_cast<long long>(held.size()));
  for (int i = 0; i < 3000 && GetFileAttributesA(releaseFile) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(10);
  }
  for (HANDLE thread : held) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
  e2e::Report("released", "1");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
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
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  std::snprintf(text, sizeof(text), "%d,%d,%d", GetRValue(face), GetGValue(face), GetBValue(face));
  e2e::Report("button_face", text);  // the plain panel's colour when there is no bitmap
  e2e::Report("found", "1");
  if (argc == 3) HoldUntil(splash, argv[2]);

  DWORD seen = GetTickCount();
  while (IsWindow(splash) && GetTickCount() - start < timeout) Sleep(5);
  e2e::ReportNumber("gone", !IsWindow(splash));
  e2e::ReportNumber("shown_ms", static_cast<long long>(GetTickCount() - seen));
  return 0;
}
