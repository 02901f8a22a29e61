// Starts the launcher with a temporary folder of the test's choosing and reports its exit
// status: Wine takes TEMP and TMP from its own registry, not from the calling shell, so they
// are set here, in the Windows environment that the launcher inherits.
//
// usage: run_setup.exe TEMP_DIR SETUP_EXE [ARGUMENTS...]
// The arguments after SETUP_EXE are passed on as they were given. Prints "exit_status=N".
#include <cstdio>
#include <cstring>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// The part of this program's own command line after its first `skip` arguments, as it was
// typed (quotes included).
const char* ArgumentsAfter(const char* commandLine, int skip) {
  const char* p = commandLine;
  for (int i = 0; i <= skip; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    bool quoted = false;
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '"') quoted = !quoted;
      ++p;
    }
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_setup.exe TEMP_DIR SETUP_EXE [ARGUMENTS...]\n");
    return 2;
  }
  SetEnvironmentVariableA("TEMP", argv[1]);
  SetEnvironmentVariableA("TMP", argv[1]);
  static char commandLine[32768];
  std::snprintf(commandLine, sizeof(commandLine), "\"%s\" %s", argv[2],
                ArgumentsAfter(GetCommandLineA(), 2));
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[2], commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "run_setup: cannot start %s (error %lu)\n", argv[2], GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("exit_status=%lu\n", status);
  std::fflush(stdout);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
