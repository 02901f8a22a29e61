// The main sequence and the package's path.
#include "launcher/main_sequence.h"

#include <cstdio>
#include <cstring>

#include "launcher/installer_start.h"
#include "launcher/work_dirs.h"
#include "package/unpack_package.h"

namespace zorva {
namespace {

using platform::PATH_BUFFER_SIZE;

constexpr char PACKAGE_NAME[] = "Pack.qpk";
constexpr char INSTALLER_NAME[] = "Installer.exe";

// Joins a directory and a name with the separator into `path` (PATH_BUFFER_SIZE bytes); false,
// with an empty string, when the result does not fit.
bool JoinPath(char* path, const char* directory, const char* name) {
  const int length =
      std::snprintf(path, PATH_BUFFER_SIZE, "%s%c%s", directory, platform::PATH_SEPARATOR, name);
  if (length >= 0 && static_cast<size_t>(length) < PATH_BUFFER_SIZE) return true;
  path[0] = '\0';
  return false;
}

}  // namespace

void GetPackPath(char* packPath) {
  char programPath[PATH_BUFFER_SIZE];
  packPath[0] = '\0';
  if (platform::GetModulePath(programPath, PATH_BUFFER_SIZE) == 0) return;
  // The package stands beside the program, whatever the current directory is.
  char* lastSeparator = std::strrchr(programPath, platform::PATH_SEPARATOR);
  if (lastSeparator == nullptr) return;
  *lastSeparator = '\0';
  JoinPath(packPath, programPath, PACKAGE_NAME);
}

const MainSequenceSteps& LauncherSteps() {
  static const MainSequenceSteps steps = {
      StartSplash, GetPackPath,     CreateInstallDir,         UnpackPackage,
      CloseSplash, LaunchInstaller, platform::WaitForProcess, RemoveTree,
  };
  return steps;
}

int RunMainSequence(void* instance, const MainSequenceSteps& steps) {
  const SplashWindow splash = steps.startSplash(instance, SPLASH_SHOW_COMMAND);

  char packPath[PATH_BUFFER_SIZE];
  steps.getPackPath(packPath);

  char installDir[PATH_BUFFER_SIZE];
  installDir[0] = '\0';
  steps.createInstallDir(installDir);
  // With no usable temporary folder there is no install directory: nothing is unpacked,
  // started or removed, since no step may work on a path that was never composed.
  const bool haveInstallDir = installDir[0] != '\0';

  if (haveInstallDir && packPath[0] != '\0') steps.unpackPackage(packPath, installDir);

  // The splash goes before the installer starts; from here on the launcher shows nothing.
  steps.closeSplash(splash);

  char installerPath[PATH_BUFFER_SIZE];
  platform::ProcessHandle installer = platform::NO_PROCESS;
  if (haveInstallDir && JoinPath(installerPath, installDir, INSTALLER_NAME)) {
    installer = steps.launchInstaller(installerPath);
  }

  // No time limit: the launcher stays until the installer's own process has ended.
  if (installer != platform::NO_PROCESS) steps.waitForProcess(installer);

  if (haveInstallDir) steps.removeTree(installDir);
  return 0;
}

}  // namespace zorva
