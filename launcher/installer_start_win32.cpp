// Starting the installer on Windows.
#include <cstring>

#include "launcher/installer_activation.h"
#include "launcher/installer_start.h"
#include "platform/bounded_string.h"
#include "platform/win32_api.h"

namespace zorva {
namespace {

// The command line: the path in double quotes and nothing else, so that a path with spaces is
// one argument and the installer gets none of its own. A path of a whole path buffer fits.
using CommandLine = platform::BoundedString<platform::PATH_BUFFER_SIZE + 2>;

}  // namespace

platform::ProcessHandle LaunchInstaller(const char* installerPath) {
  // The launcher's own start-up information, with none of the fields its flags govern.
  STARTUPINFOA startupInfo;
  GetStartupInfoA(&startupInfo);
  startupInfo.lpTitle = nullptr;
  startupInfo.lpDesktop = nullptr;
  startupInfo.dwFlags = 0;
  startupInfo.cb = sizeof startupInfo;

  SECURITY_ATTRIBUTES security;
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = TRUE;

  // CreateProcessA may write into the command line, so it gets a buffer of its own.
  CommandLine commandLine;
  if (!commandLine.Append('"') || !commandLine.Append(installerPath) || !commandLine.Append('"')) {
    return platform::NO_PROCESS;
  }

  // The full path as the application name: the program started is the one in the install
  // directory, never one found by searching.
  PROCESS_INFORMATION processInfo;
  std::memset(&processInfo, 0, sizeof processInfo);
  if (!CreateProcessA(installerPath, commandLine.MutableText(), &security, &security, TRUE,
                      CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startupInfo, &processInfo)) {
    return platform::NO_PROCESS;
  }
  CloseHandle(processInfo.hThread);
  ActivateInstallerWindow(processInfo);
  return reinterpret_cast<platform::ProcessHandle>(processInfo.hProcess);
}

}  // namespace zorva
