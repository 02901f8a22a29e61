// A console installer for the end-to-end tests: it has no message loop, so the launcher's wait
// for input fails at once. It makes one hidden window at once and reports, 2 s later, whether
// anyone showed it or made it topmost.
#include "tests/e2e/programs/e2e_report.h"

int main() {
  e2e::Report("started", "console installer");
  e2e::Report("command_line", GetCommandLineA());
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "ZorvaE2EConsoleProbe";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "ZorvaE2EConsoleProbe", "Console probe", WS_OVERLAPPEDWINDOW,
                                100, 100, 320, 200, nullptr, nullptr, instance, nullptr);
  Sleep(2000);
  // Anything sent to the window (a SetWindowPos or ShowWindow from outside) is handled here.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  e2e::ReportNumber("topmost", (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  e2e::ReportNumber("visible", IsWindowVisible(window) != 0);
  e2e::ReportNumber("exit_code", 0);
  return 0;
}
