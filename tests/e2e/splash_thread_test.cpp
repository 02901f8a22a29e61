// The splash thread under Wine, on the tests' display: StartSplash hands back a shown window of
// another thread, and the sent WM_DESTROY ends that thread and takes the window with it.
#include <gtest/gtest.h>

#include "splash/splash.h"
#include "splash/splash_window_win32.h"

namespace zorva {
namespace {

// The thread that owns `window`, opened for waiting; null when there is none.
HANDLE OwnerThread(HWND window) {
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  return thread == 0 ? nullptr : OpenThread(SYNCHRONIZE, FALSE, thread);
}

TEST(SplashThread, StartShowsAWindowOfItsOwnThreadAndCloseEndsIt) {
  DWORD start = GetTickCount();
  HWND window = static_cast<HWND>(StartSplash(GetModuleHandleA(nullptr), SW_SHOW));
  ASSERT_NE(window, nullptr);
  EXPECT_LT(GetTickCount() - start, 10000u) << "StartSplash returns once the window is shown";

  char className[64] = "";
  GetClassNameA(window, className, sizeof(className));
  EXPECT_STREQ(className, SPLASH_CLASS_NAME);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
  // No setup.bmp beside the test program: the plain panel.
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_EQ(r.right - r.left, NO_BITMAP_WIDTH);
  EXPECT_EQ(r.bottom - r.top, NO_BITMAP_HEIGHT);

  HANDLE thread = OwnerThread(window);
  ASSERT_NE(thread, nullptr);
  CloseSplash(window);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0) << "the splash thread ends";
  CloseHandle(thread);
  EXPECT_FALSE(IsWindow(window));
}

TEST(SplashThread, RepeatedStartsAndClosesLeaveNothingBehind) {
  for (int i = 0; i < 20; ++i) {
    HWND window = static_cast<HWND>(StartSplash(GetModuleHandleA(nullptr), SW_SHOW));
    ASSERT_NE(window, nullptr) << "round " << i;
    HANDLE thread = OwnerThread(window);
    CloseSplash(window);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0) << "round " << i;
    CloseHandle(thread);
  }
  EXPECT_EQ(FindWindowA(SPLASH_CLASS_NAME, nullptr), nullptr);
}

TEST(SplashThread, ClosingNoWindowDoesNothing) {
  CloseSplash(nullptr);
}

}  // namespace
}  // namespace zorva
