// Starting the installer, "Installer.exe" at the root of the install directory.
#pragma once

#include "platform/platform.h"

namespace zorva {

// Starts the program at installerPath with no arguments, in the launcher's environment and
// current directory. Returns its process, to be waited on with platform::WaitForProcess, or
// NO_PROCESS when it did not start. Nothing else is tried.
platform::ProcessHandle LaunchInstaller(const char* installerPath);

}  // namespace zorva
