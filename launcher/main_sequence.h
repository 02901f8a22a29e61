// The launcher's fixed sequence, from the start of the process to its end: show the splash,
// locate the package, create the install directory, unpack, take the splash down, start the
// installer, wait for it to end, remove the install directory. Every step runs whatever the
// earlier ones gave; the result is always 0.
#pragma once

#include "platform/bounded_string.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "splash/splash.h"

namespace zorva {

// The show command the splash is always asked for, whatever the launcher was started with.
constexpr int SPLASH_SHOW_COMMAND = 5;  // SW_SHOW

// Writes the path of "Pack.qpk" beside the program's own file into the caller's 260-byte
// buffer. When the program's path cannot be had or the package's path does not fit, the buffer
// holds an empty string.
void GetPackPath(char* packPath);

// Opens the package at `packPath` once, for reading, shared with readers only: from here to the
// end of its unpacking nobody can change, replace or remove what is read. False when it cannot
// be opened.
bool OpenPackage(const char* packPath, platform::File& package);

// The operations the sequence calls, one at a fixed point each. The launcher runs the real
// ones; tests put their own in to watch the order and what passes between the steps. The
// install directory is held from its creation to its removal, and the package from its opening
// to the end of its unpacking: every step after them works through those handles.
struct MainSequenceSteps {
  SplashWindow (*startSplash)(void* instance, int showCommand);
  void (*getPackPath)(char* packPath);
  bool (*createInstallDir)(platform::Directory& installDir, platform::PathBuffer& path);
  bool (*openPackage)(const char* packPath, platform::File& package);
  int (*unpackPackage)(platform::File& package, platform::Directory& installDir);
  void (*closeSplash)(SplashWindow window);
  platform::ProcessHandle (*launchInstaller)(const char* installerPath);
  void (*waitForProcess)(platform::ProcessHandle process);
  void (*removeTree)(platform::Directory& installDir);
};

// The launcher's own operations.
const MainSequenceSteps& LauncherSteps();

// Runs the sequence with the program's instance handle (null on the host). Returns 0.
int RunMainSequence(void* instance, const MainSequenceSteps& steps = LauncherSteps());

}  // namespace zorva
