#include "splash/splash_window_win32.h"

#include "platform/platform.h"
#include "platform/setup_files.h"
#include "splash/splash_geometry.h"

namespace zorva {

namespace {

// SetWindowPos flags for the two moves. Neither touches the Z order: the splash is not topmost.
constexpr UINT SIZE_ONLY = SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER;      // 0x206
constexpr UINT POSITION_ONLY = SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER;  // 0x205

// The bitmap, loaded on the first window message that finds it missing and then kept until the
// process ends. Only the window procedure touches these, so only the splash thread does.
HBITMAP splashBitmap = nullptr;
int splashWidth = NO_BITMAP_WIDTH;    // pixels; the bitmap's width once it is loaded
int splashHeight = NO_BITMAP_HEIGHT;  // pixels; the bitmap's height once it is loaded

// The bitmap's path beside the program, worked out on the first load: the program's path does
// not change while it runs. Empty when it cannot be formed.
char splashBitmapPath[platform::PATH_BUFFER_SIZE];
bool splashBitmapPathKnown = false;

HBITMAP LoadSplashBitmap() {
  if (!splashBitmapPathKnown) {
    platform::PathBesideProgram(splashBitmapPath, SPLASH_BITMAP_NAME);
    splashBitmapPathKnown = true;
  }
  if (splashBitmapPath[0] == '\0') return nullptr;
  return static_cast<HBITMAP>(
      LoadImageA(nullptr, splashBitmapPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// Loads the bitmap while there is none; a missing or unreadable file is tried again on the
// next message, and the window keeps its plain size meanwhile.
void EnsureSplashBitmap() {
  if (splashBitmap != nullptr) return;
  splashBitmap = LoadSplashBitmap();
  if (splashBitmap == nullptr) return;
  BITMAP description;
  if (GetObjectA(splashBitmap, sizeof(description), &description) == 0) return;
  splashWidth = description.bmWidth;
  splashHeight = description.bmHeight;
}

SplashRect WindowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return SplashRect{r.left, r.top, r.right, r.bottom};
}

void CenterOnDesktop(HWND window) {
  SplashPosition p = CenteredPosition(WindowRect(GetDesktopWindow()), WindowRect(window));
  SetWindowPos(window, nullptr, p.x, p.y, 0, 0, POSITION_ONLY);
}

void FitSplashToBitmap(HWND window, int width, int height) {
  SetWindowPos(window, nullptr, 0, 0, width, height, SIZE_ONLY);
  CenterOnDesktop(window);
}

void PaintSplash(HWND window) {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(window, &paint);
  if (splashBitmap != nullptr) {
    HDC source = CreateCompatibleDC(target);
    HGDIOBJ previous = SelectObject(source, splashBitmap);
    BitBlt(target, 0, 0, splashWidth, splashHeight, source, 0, 0, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
  } else {
    // The class has no background brush, so the plain panel is filled here.
    FillRect(target, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first messages arrive during CreateWindowExA, so the bitmap and its size are known by
  // the time WM_CREATE sizes the window.
  EnsureSplashBitmap();
  switch (message) {
    case WM_CREATE:
      FitSplashToBitmap(window, splashWidth, splashHeight);
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_PAINT:
      PaintSplash(window);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void RegisterSplashClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = SplashWndProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = SPLASH_CLASS_NAME;
  windowClass.hIconSm = nullptr;
  RegisterClassExA(&windowClass);
}

HWND CreateSplashWindow(HINSTANCE instance, int showCommand) {
  HWND window = CreateWindowExA(0, SPLASH_CLASS_NAME, "", WS_POPUP, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                                0, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  return window;
}

}  // namespace zorva
