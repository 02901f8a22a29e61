// The main sequence and the package's path.
#include "launcher/main_sequence.h"

#include "launcher/installer_start.h"
#include "package/name_rules.h"
#include "package/unpack_package.h"
#include "platform/setup_files.h"
#include "platform/work_dirs.h"

namespace zorva {
namespace {

using platform::PATH_BUFFER_SIZE;

}  // namespace

void GetPackPath(char* packPath) {
  platform::PathBesideProgram(packPath, PACKAGE_FILE_NAME);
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
  if (haveInstallDir && JoinPath(installerPath, installDir, INSTALLER_FILE_NAME)) {
    installer = steps.launchInstaller(installerPath);
  }

  // No time limit: the launcher stays until the installer's own process has ended.
  if (installer != platform::NO_PROCESS) steps.waitForProcess(installer);

  if (haveInstallDir) steps.removeTree(installDir);
  return 0;
}

}  // namespace zorva
