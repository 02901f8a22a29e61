// The launcher's fixed sequence, from the start of the process to its end: show the splash,
// locate the package, create the install directory, unpack, take the splash down, start the
// installer, wait for it to end, remove the install directory. Every step runs whatever the
// earlier ones gave; the result is always 0.
#pragma once

#include "platform/platform.h"
#include "splash/splash.h"

namespace zorva {

// The show command the splash is always asked for, whatever the launcher was started with.
constexpr int SPLASH_SHOW_COMMAND = 5;  // SW_SHOW

// Writes the path of "Pack.qpk" beside the program's own file into the caller's 260-byte
// buffer. When the program's path cannot be had or the package's path does not fit, the buffer
// holds an empty string.
void GetPackPath(char* packPath);

// The operations the sequence calls, one at a fixed point each. The launcher runs the real
// ones; tests put their own in to watch the order and what passes between the steps.
struct MainSequenceSteps {
  SplashWindow (*startSplash)(void* instance, int showCommand);
  void (*getPackPath)(char* packPath);
  void (*createInstallDir)(char* installDir);
  int (*unpackPackage)(const char* packagePath, const char* installDir);
  void (*closeSplash)(SplashWindow window);
  platform::ProcessHandle (*launchInstaller)(const char* installerPath);
  void (*waitForProcess)(platform::ProcessHandle process);
  void (*removeTree)(const char* directory);
};

// The launcher's own operations.
const MainSequenceSteps& LauncherSteps();

// Runs the sequence with the program's instance handle (null on the host). Returns 0.
int RunMainSequence(void* instance, const MainSequenceSteps& steps = LauncherSteps());

}  // namespace zorva
