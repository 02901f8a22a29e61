// Setup.exe's entry point, in place of the toolchain's start-up code. That code prepares what
// the launcher never uses: argc and argv with wildcard expansion, the environment, thread-local
// storage callbacks, runtime pseudo-relocations, floating-point and signal handlers. This one
// does what the launcher relies on: the static constructors run, WinMain is called with the
// instance handle, the command line without the program's name and the show command from the
// start-up information, the static destructors run, and WinMain's result is passed to exit,
// which flushes the C runtime's streams before the process ends. The C runtime itself
// (msvcrt.dll) sets itself up when it is loaded, before this runs.
#include <cstdlib>

#include "platform/win32_api.h"

// The static constructors and destructors that the linker gathers: each list begins with a
// count or -1 and ends with a null entry.
using StaticFunction = void (*)();
extern "C" StaticFunction __CTOR_LIST__[];
extern "C" StaticFunction __DTOR_LIST__[];

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The command line after the program's name (which may be in double quotes) and the blanks that
// follow it.
char* ArgumentsOf(char* commandLine) {
  char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && !IsBlank(*p)) ++p;
  }
  while (IsBlank(*p)) ++p;
  return p;
}

// The constructors run from the last entry to the first, the order the compiler lays them out
// for; the destructors from the first to the last.
void RunStaticConstructors() {
  size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

void RunStaticDestructors() {
  for (StaticFunction* f = __DTOR_LIST__ + 1; *f != nullptr; ++f) (*f)();
}

}  // namespace

// The stack is aligned here, as the compiler expects of every function, whatever the system
// left it at.
extern "C" __attribute__((force_align_arg_pointer)) void WinMainCRTStartup() {
  RunStaticConstructors();
  STARTUPINFOA startupInfo;
  GetStartupInfoA(&startupInfo);
  const int showCommand =
      (startupInfo.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startupInfo.wShowWindow : SW_SHOWDEFAULT;
  const int status =
      WinMain(GetModuleHandleA(nullptr), nullptr, ArgumentsOf(GetCommandLineA()), showCommand);
  RunStaticDestructors();
  std::exit(status);
}
