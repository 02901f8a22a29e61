// What the packer's smoke run asks of Windows to run a program and watch the program it starts:
// a process started, or found by its program file, then waited for and ended through its handle.
// Windows only; under Wine on another system the packer watches from outside. An object of its
// own, which the launcher never links.
#pragma once

#include <cstdint>

namespace zorva {
namespace platform {

// A process of another program, held by a handle that may wait for it and end it.
class WatchedProcess {
 public:
  WatchedProcess() = default;
  ~WatchedProcess();
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  // Starts the program file `programPath` (a full path, its whole command line in quotes),
  // with this process's environment and current directory, and holds it. False, with the
  // system's error code in `error`, when it could not be started or one is held already.
  bool Start(const char* programPath, uint32_t& error);

  // Looks once through the running processes (a Toolhelp snapshot) for one whose program file
  // is `programPath`, a full path: the names are compared as the file system compares them
  // (letter case through the system's folding; a short 8.3 component stands for its long
  // name). True when one is found, which is then held; true at once when one is held already.
  bool Find(const char* programPath);

  // Waits up to `milliseconds` for the held process to end, on its handle. True when it has
  // ended; false while it runs, or when none is held.
  bool WaitForEnd(uint32_t milliseconds);

  // The ended process's exit code; false while it runs or when none is held.
  bool ExitCode(uint32_t& code);

  // Ends the held process (TerminateProcess, exit code 1), as if it had been closed: whatever
  // waits for it goes on. False when the system refused.
  bool End();

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
}  // namespace zorva
