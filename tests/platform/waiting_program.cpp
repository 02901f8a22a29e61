// A program that waits to be ended, for the tests of the watched process: it does nothing for two
// minutes at most (an event that nothing sets), so that one left behind ends by itself.
#include "platform/win32_api.h"

int main() {
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 120000);
  return 0;
}
