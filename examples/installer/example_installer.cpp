// The example application's installer: a small window that lists the files it was unpacked
// with. A real installer would copy them somewhere lasting; this one only shows them.
//
// When the environment variable ZORVA_EXAMPLE_REPORT names a file, the installer also writes
// there what it saw (its own path, its command line, the files beside it) and closes itself
// after ZORVA_EXAMPLE_CLOSE_MS milliseconds (3000 unless given), so that a demonstration run
// ends by itself.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT_PTR CLOSE_TIMER = 1;

std::string ProgramDirectory() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return "";
  char* last = std::strrchr(path, '\\');
  if (last != nullptr) *last = '\0';
  return path;
}

// One line for every file below `directory`: its path below it and its size.
void ListFiles(const std::string& directory, const std::string& below, std::string* out) {
  WIN32_FIND_DATAA found;
  HANDLE listing = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string relative = below.empty() ? name : below + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListFiles(directory + "\\" + name, relative, out);
    } else {
      *out += "  " + relative + " (" + std::to_string(found.nFileSizeLow) + " bytes)\r\n";
    }
  } while (FindNextFileA(listing, &found));
  FindClose(listing);
}

std::string Environment(const char* name) {
  char value[MAX_PATH];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n == 0 || n >= sizeof(value) ? "" : value;
}

void WriteReport(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

LRESULT CALLBACK InstallerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  const std::string directory = ProgramDirectory();
  std::string files;
  ListFiles(directory, "", &files);
  const std::string text = "Example Application installer\r\n\r\nRunning from:\r\n  " + directory +
                           "\r\n\r\nUnpacked with:\r\n" + files;

  const std::string report = Environment("ZORVA_EXAMPLE_REPORT");
  if (!report.empty()) {
    WriteReport(report, "installer: " + directory + "\\Installer.exe\r\ncommand line: " +
                            GetCommandLineA() + "\r\nfiles:\r\n" + files);
  }

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = InstallerWndProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "ExampleInstaller";
  RegisterClassExA(&windowClass);
  HWND window =
      CreateWindowExA(0, "ExampleInstaller", "Example Application Setup",
                      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                      CW_USEDEFAULT, 520, 340, nullptr, nullptr, instance, nullptr);
  HWND label = CreateWindowExA(0, "STATIC", text.c_str(), WS_CHILD | WS_VISIBLE, 12, 12, 480, 280,
                               window, nullptr, instance, nullptr);
  SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  if (!report.empty()) {
    const std::string closeAfter = Environment("ZORVA_EXAMPLE_CLOSE_MS");
    UINT ms = closeAfter.empty() ? 3000u
                                 : static_cast<UINT>(std::strtoul(closeAfter.c_str(), nullptr, 10));
    SetTimer(window, CLOSE_TIMER, ms, nullptr);
  }

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
