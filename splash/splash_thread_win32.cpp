// StartSplash and the splash thread: the window is made and shown on a thread of its own, whose
// message loop keeps it painted while the main thread unpacks.
#include <new>

#include "splash/splash.h"
#include "splash/splash_window_win32.h"

namespace zorva {

namespace {

// How long StartSplash waits for the splash thread to show its window.
constexpr DWORD SPLASH_READY_TIMEOUT_MS = 30000;

// What the main thread and the splash thread share. The wait in StartSplash can end by time-out
// while the splash thread is still making its window, so the record belongs to both until each
// has let go of it; whichever lets go last closes the event and frees the record.
struct SplashStartRecord {
  HANDLE readyEvent;   // manual reset; signalled once `window` has been stored
  HINSTANCE instance;  // the program's module, for the class and the window
  int showCommand;     // given to ShowWindow
  HWND window;         // out: the splash window, or null; read and written as one atomic word
  LONG holders;        // sides still holding the record: StartSplash and the splash thread
};

void StoreWindow(SplashStartRecord* record, HWND window) {
  InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&record->window), window);
}

HWND ReadWindow(SplashStartRecord* record) {
  return static_cast<HWND>(InterlockedCompareExchangePointer(
      reinterpret_cast<PVOID volatile*>(&record->window), nullptr, nullptr));
}

void ReleaseHold(SplashStartRecord* record) {
  if (InterlockedDecrement(&record->holders) != 0) return;
  if (record->readyEvent != nullptr) CloseHandle(record->readyEvent);
  delete record;
}

DWORD WINAPI SplashThreadMain(LPVOID parameter) {
  SplashStartRecord* record = static_cast<SplashStartRecord*>(parameter);
  HINSTANCE instance = record->instance;
  int showCommand = record->showCommand;
  RegisterSplashClass(instance);
  HWND window = CreateSplashWindow(instance, showCommand);
  StoreWindow(record, window);
  SetEvent(record->readyEvent);
  ReleaseHold(record);  // the record may be gone from here on
  if (window == nullptr) return 0;

  // Runs until WM_DESTROY posts the quit message. GetMessageA's -1 (an error) also ends the
  // loop rather than spinning on it.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

SplashWindow StartSplash(void* instance, int showCommand) {
  SplashStartRecord* record = new (std::nothrow) SplashStartRecord;
  if (record == nullptr) return nullptr;
  record->readyEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  record->instance = static_cast<HINSTANCE>(instance);
  record->showCommand = showCommand;
  record->window = nullptr;
  record->holders = 2;

  HANDLE thread = CreateThread(nullptr, 0, SplashThreadMain, record, 0, nullptr);
  if (thread == nullptr) {
    // No thread will ever signal or let go: give up its hold here and do not wait for it.
    ReleaseHold(record);
  } else {
    CloseHandle(thread);  // the thread is never joined; it ends by itself
    WaitForSingleObject(record->readyEvent, SPLASH_READY_TIMEOUT_MS);
  }
  HWND window = ReadWindow(record);
  ReleaseHold(record);
  return window;
}

void CloseSplash(SplashWindow window) {
  // WM_DESTROY itself, sent: the call returns once the splash thread's window procedure has
  // handled it and posted its quit message; the thread then ends and takes the window with it.
  if (window != nullptr) SendMessageA(static_cast<HWND>(window), WM_DESTROY, 0, 0);
}

}  // namespace zorva
