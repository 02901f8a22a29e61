// Bringing the installer's first window to the front, once the installer waits for input.
#include "launcher/installer_activation.h"

namespace zorva {
namespace {

// How long the installer may take to reach its message loop before nothing is brought forward.
constexpr DWORD INPUT_IDLE_TIMEOUT_MS = 5000;

// The enumeration callback: keeps the first window reported and ends the enumeration there.
BOOL CALLBACK StoreFirstWindow(HWND window, LPARAM result) {
  *reinterpret_cast<HWND*>(result) = window;
  return FALSE;
}

// The first window that EnumThreadWindows reports for the thread, or null. Neither visibility
// nor class nor owner is looked at: a hidden first window is the one brought forward.
HWND FindThreadWindow(DWORD threadId) {
  HWND result = nullptr;
  EnumThreadWindows(threadId, StoreFirstWindow, reinterpret_cast<LPARAM>(&result));
  return result;
}

}  // namespace

void ActivateInstallerWindow(const PROCESS_INFORMATION& processInfo) {
  // Anything but 0 (the time-out passed, or the wait failed, as it does at once for a console
  // program) leaves the installer's windows as they are.
  if (WaitForInputIdle(processInfo.hProcess, INPUT_IDLE_TIMEOUT_MS) != 0) return;
  HWND window = FindThreadWindow(processInfo.dwThreadId);
  if (window == nullptr) return;
  // Topmost for the rest of its life, shown, and given the foreground and activation; the
  // platform may refuse any of these, which changes nothing else.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(window, SW_SHOW);
  ShowWindowAsync(window, SW_SHOW);
  SetForegroundWindow(window);
  SetActiveWindow(window);
}

}  // namespace zorva
