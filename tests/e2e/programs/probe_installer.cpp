// A windowed installer for the end-to-end tests. It reports how it was started (command line,
// own path, current directory, whether the splash window is still there, the files beside it),
// then makes one window, runs its message loop, and 2.5 s later reports whether that window is
// topmost, foreground and visible, and closes.
//
// Environment:
//   ZORVA_E2E_REPORT      the report file
//   ZORVA_E2E_WINDOW      "hidden": the first window is made without being shown
//   ZORVA_E2E_DELAY_MS    sleep this long before the message loop starts
//   ZORVA_E2E_WAIT_FOR    once started, wait until this file exists (60 s at most)
//   ZORVA_E2E_SPAWN       start this program (a path below the installer's directory), with
//   ZORVA_E2E_SPAWN_ARGS  these arguments, and end at once without a window
//   ZORVA_E2E_EXIT_CODE   the exit code (default 0)
#include <cstdio>
#include <cstring>

#include "tests/e2e/programs/e2e_report.h"

namespace {

constexpr UINT_PTR CHECK_TIMER = 1;
constexpr UINT CHECK_AFTER_MS = 2500;

void ReportStart() {
  e2e::Report("started", "installer");
  e2e::Report("command_line", GetCommandLineA());
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof(path));
  e2e::Report("module", path);
  GetCurrentDirectoryA(sizeof(path), path);
  e2e::Report("cwd", path);
  e2e::ReportNumber("splash_present", FindWindowA("ZorvaSetupWnd", nullptr) != nullptr);
  e2e::GetProgramDirectory(path, sizeof(path));
  e2e::ReportFiles(path);
}

bool SpawnRequested() {
  char program[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ZORVA_E2E_SPAWN", program, sizeof(program));
  return n != 0 && n < sizeof(program);
}

void Spawn() {
  char program[MAX_PATH];
  char arguments[512] = "";
  GetEnvironmentVariableA("ZORVA_E2E_SPAWN", program, sizeof(program));
  GetEnvironmentVariableA("ZORVA_E2E_SPAWN_ARGS", arguments, sizeof(arguments));
  char directory[MAX_PATH];
  e2e::GetProgramDirectory(directory, sizeof(directory));
  char path[MAX_PATH];
  std::snprintf(path, sizeof(path), "%s\\%s", directory, program);
  char commandLine[MAX_PATH + 600];
  std::snprintf(commandLine, sizeof(commandLine), "\"%s\" %s", path, arguments);
  // The spawned program signals this event once it holds its file; the installer ends only
  // then, so that the launcher's cleanup surely finds the file in use.
  char eventName[64];
  std::snprintf(eventName, sizeof(eventName), "ZorvaE2EHolding%lu", GetCurrentProcessId());
  HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, eventName);
  SetEnvironmentVariableA("ZORVA_E2E_HOLD_EVENT", eventName);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(path, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &process);
  e2e::ReportNumber("spawned", started != 0);
  if (started) {
    HANDLE either[2] = {holding, process.hProcess};
    WaitForMultipleObjects(2, either, FALSE, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(holding);
}

LRESULT CALLBACK ProbeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER: {
      KillTimer(window, CHECK_TIMER);
      LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
      e2e::ReportNumber("topmost", (exStyle & WS_EX_TOPMOST) != 0);
      e2e::ReportNumber("foreground", GetForegroundWindow() == window);
      e2e::ReportNumber("visible", IsWindowVisible(window) != 0);
      DestroyWindow(window);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

// Lets the test act while the installer runs: the installer goes on once the test says so.
void WaitForTheTest() {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ZORVA_E2E_WAIT_FOR", path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return;
  for (int i = 0; i < 6000 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  ReportStart();
  WaitForTheTest();
  int exitCode = static_cast<int>(e2e::EnvironmentNumber("ZORVA_E2E_EXIT_CODE", 0));
  if (SpawnRequested()) {
    Spawn();
    e2e::ReportNumber("exit_code", exitCode);
    return exitCode;
  }

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ProbeWndProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "ZorvaE2EProbe";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "ZorvaE2EProbe", "Probe installer", WS_OVERLAPPEDWINDOW, 100,
                                100, 320, 200, nullptr, nullptr, instance, nullptr);
  char mode[16] = "";
  GetEnvironmentVariableA("ZORVA_E2E_WINDOW", mode, sizeof(mode));
  if (std::strcmp(mode, "hidden") != 0) {
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  long long delay = e2e::EnvironmentNumber("ZORVA_E2E_DELAY_MS", 0);
  if (delay > 0) Sleep(static_cast<DWORD>(delay));
  SetTimer(window, CHECK_TIMER, CHECK_AFTER_MS, nullptr);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  e2e::ReportNumber("exit_code", exitCode);
  return exitCode;
}
