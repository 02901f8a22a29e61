// Paths beside the program's own file, the same on both systems.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace zorva {
namespace platform {

bool PathBesideProgram(char* path, const char* name) {
  char programPath[PATH_BUFFER_SIZE];
  path[0] = '\0';
  if (GetModulePath(programPath, PATH_BUFFER_SIZE) == 0) return false;
  char* lastSeparator = std::strrchr(programPath, PATH_SEPARATOR);
  if (lastSeparator == nullptr) return false;
  *lastSeparator = '\0';
  const int length =
      std::snprintf(path, PATH_BUFFER_SIZE, "%s%c%s", programPath, PATH_SEPARATOR, name);
  if (length >= 0 && static_cast<size_t>(length) < PATH_BUFFER_SIZE) return true;
  path[0] = '\0';
  return false;
}

}  // namespace platform
}  // namespace zorva
