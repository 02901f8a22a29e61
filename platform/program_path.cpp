// Paths beside the program's own file, the same on both systems.
#include <cstring>

#include "platform/bounded_string.h"
#include "platform/platform.h"

namespace zorva {
namespace platform {

bool PathBesideProgram(char* path, const char* name) {
  char programPath[PATH_BUFFER_SIZE];
  path[0] = '\0';
  if (GetModulePath(programPath, PATH_BUFFER_SIZE) == 0) return false;
  const char* lastSeparator = std::strrchr(programPath, PATH_SEPARATOR);
  if (lastSeparator == nullptr) return false;
  PathBuffer result;
  if (!result.Append(programPath, size_t(lastSeparator - programPath)) ||
      !result.AppendEntry(name)) {
    return false;
  }
  result.CopyTo(path);
  return true;
}

}  // namespace platform
}  // namespace zorva
