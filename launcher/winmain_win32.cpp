// The launcher's entry point on Windows. The command line and the show command are not used.
#include "launcher/dll_search.h"
#include "launcher/main_sequence.h"
#include "platform/win32_api.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
  zorva::RestrictDllSearchToSystem();  // before anything else can load a library
  return zorva::RunMainSequence(instance);
}
