#include "launcher/dll_search.h"
#include "platform/win32_api.h"

namespace zorva {

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD directoryFlags);

}  // namespace

void RestrictDllSearchToSystem() {
  // Looked up rather than imported, so that the program still starts on systems without it.
  // kernel32 is always loaded, so GetModuleHandleA finds it without a search of its own.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (found == nullptr) return;
  // Through the generic function pointer type, which any function pointer converts to and from.
  auto setDefaultDllDirectories =
      reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
  setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace zorva
