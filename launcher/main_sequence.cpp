// The main sequence and the package's path.
#include "launcher/main_sequence.h"

#include "launcher/installer_start.h"
#include "launcher/package_seal.h"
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

bool OpenPackage(const char* packPath, platform::File& package) {
  if (!package.OpenToReadHeld(packPath)) return false;
  // A sealed launcher unpacks its own package only: held shared for reading, the file hashed
  // here is the file unpacked. Another is closed again, and nothing is unpacked or started.
  if (!PackageMatchesSeal(package)) {
    package.Close();
    return false;
  }
  return true;
}

const MainSequenceSteps& LauncherSteps() {
  static const MainSequenceSteps steps = {
      StartSplash, GetPackPath,     CreateInstallDir,         OpenPackage, UnpackPackage,
      CloseSplash, LaunchInstaller, platform::WaitForProcess, RemoveTree,
  };
  return steps;
}

int RunMainSequence(void* instance, const MainSequenceSteps& steps) {
  const SplashWindow splash = steps.startSplash(instance, SPLASH_SHOW_COMMAND);

  char packPath[PATH_BUFFER_SIZE];
  steps.getPackPath(packPath);

  // Held from here to its removal: it cannot be renamed or replaced meanwhile, and everything
  // unpacked into it is made through this handle. With no usable temporary folder, or none
  // made, there is no install directory: nothing is unpacked, started or removed.
  platform::Directory installDir;
  platform::PathBuffer installPath;
  const bool haveInstallDir = steps.createInstallDir(installDir, installPath);

  if (haveInstallDir && packPath[0] != '\0') {
    // Opened once: whatever is done with the package before it is unpacked reads the same file
    // through the same handle.
    platform::File package;
    steps.openPackage(packPath, package);
    steps.unpackPackage(package, installDir);
  }

  // The splash goes before the installer starts; from here on the launcher shows nothing.
  steps.closeSplash(splash);

  char installerPath[PATH_BUFFER_SIZE];
  platform::ProcessHandle installer = platform::NO_PROCESS;
  if (haveInstallDir && JoinPath(installerPath, installPath.Text(), INSTALLER_FILE_NAME)) {
    installer = steps.launchInstaller(installerPath);
  }

  // No time limit: the launcher stays until the installer's own process has ended.
  if (installer != platform::NO_PROCESS) steps.waitForProcess(installer);

  if (haveInstallDir) steps.removeTree(installDir);
  return 0;
}

}  // namespace zorva
