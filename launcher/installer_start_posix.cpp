// Starting the installer on POSIX hosts.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "launcher/installer_start.h"

extern char** environ;

namespace zorva {

platform::ProcessHandle LaunchInstaller(const char* installerPath) {
  // A package holds no permissions, so the unpacked installer has no execute bit; as on
  // Windows, where any "Installer.exe" can be started, its owner is given one. Only a regular
  // file in place is touched: a missing installer stays missing.
  struct stat status;
  if (stat(installerPath, &status) != 0 || !S_ISREG(status.st_mode)) return platform::NO_PROCESS;
  if ((status.st_mode & S_IXUSR) == 0) chmod(installerPath, (status.st_mode & 07777) | S_IXUSR);

  // No arguments: argv holds the path alone. Environment and current directory are the
  // launcher's own.
  char* argv[] = {const_cast<char*>(installerPath), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, installerPath, nullptr, nullptr, argv, environ) != 0) {
    return platform::NO_PROCESS;
  }
  return static_cast<platform::ProcessHandle>(pid);
}

}  // namespace zorva
