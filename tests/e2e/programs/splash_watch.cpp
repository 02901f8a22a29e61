// Watches for the launcher's splash window from outside: reports "watching" once it runs, then,
// once a visible window of class "ZorvaSetupWnd" exists, its rectangle, styles and the screen's
// size, and later how long the window stayed.
//
// usage: splash_watch.exe TIMEOUT_MS [RELEASE_FILE]
//
// With RELEASE_FILE, the watcher holds the launcher still as soon as the splash window exists,
// before anything else: it suspends every thread of the launcher's process but the splash
// thread, which goes on showing, painting and serving its window, reports "held", and resumes
// them once RELEASE_FILE exists. The launcher's main thread is then most often still waiting for
// the splash to be ready, or has only begun to unpack, and pictures of the screen taken
// meanwhile show the splash however fast the package unpacks.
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

void Resume(std::vector<HANDLE>& held) {
  for (HANDLE thread : held) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
  held.clear();
}

// Suspends the splash's process but for the splash thread, and reports how many threads it
// holds (0 when the splash went first). The splash thread must be free to run meanwhile: a
// thread suspended while it holds a lock that the splash thread needs (the heap's, say) would
// keep the splash from ever being painted. So the hold stands only once the splash thread,
// done with showing and painting its window, answers a message; otherwise it is let go and
// taken again a moment later.
std::vector<HANDLE> Hold(HWND splash, DWORD start, DWORD timeout) {
  std::vector<HANDLE> held;
  while (IsWindow(splash) && GetTickCount() - start < timeout) {
    DWORD process = 0;
    const DWORD splashThread = GetWindowThreadProcessId(splash, &process);
    if (splashThread == 0) break;
    held = SuspendOthers(process, splashThread);
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(splash, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &answer) != 0) break;
    Resume(held);
    Sleep(1);
  }
  e2e::ReportNumber("held", static_cast<long long>(held.size()));
  return held;
}

void ReleaseWhenThere(std::vector<HANDLE>& held, const char* releaseFile) {
  for (int i = 0; i < 6000 && GetFileAttributesA(releaseFile) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(10);
  }
  Resume(held);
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
    splash = FindWindowA("ZorvaSetupWnd", nullptr);
    if (splash != nullptr) break;
    Sleep(1);
  }
  std::vector<HANDLE> held;
  if (splash != nullptr && argc == 3) held = Hold(splash, start, timeout);
  // Visible means sized and centred: both happen while the window is created, before it is
  // shown. The splash thread, never held, gets there by itself.
  while (splash != nullptr && IsWindow(splash) && !IsWindowVisible(splash) &&
         GetTickCount() - start < timeout) {
    Sleep(2);
  }
  if (splash == nullptr || !IsWindowVisible(splash)) {
    e2e::Report("found", "0");
    if (argc == 3) ReleaseWhenThere(held, argv[2]);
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
  if (argc == 3) ReleaseWhenThere(held, argv[2]);

  DWORD seen = GetTickCount();
  while (IsWindow(splash) && GetTickCount() - start < timeout) Sleep(5);
  e2e::ReportNumber("gone", !IsWindow(splash));
  e2e::ReportNumber("shown_ms", static_cast<long long>(GetTickCount() - seen));
  return 0;
}
