#include "package/name_rules.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace zorva {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Formats into the 260-byte buffer; false (and an empty buffer) when the result does not fit.
bool Fits(char* out, int length) {
  if (length < 0 || size_t(length) >= platform::PATH_BUFFER_SIZE) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

bool IsSafeEntryName(const char* name) {
  if (name[0] != '\\') return false;
  const char* component = name + 1;
  for (const char* p = component;; ++p) {
    if (*p == 0 || IsSeparator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == 0) return true;
      component = p + 1;
    }
  }
}

bool JoinEntryPath(char* out, const char* root, const char* name) {
  int length = std::snprintf(out, platform::PATH_BUFFER_SIZE, "%s%s", root, name);
  if (!Fits(out, length)) return false;
  if (platform::PATH_SEPARATOR != '\\') {
    for (char* p = out + std::strlen(root); *p != 0; ++p) {
      if (*p == '\\') *p = platform::PATH_SEPARATOR;
    }
  }
  return true;
}

bool JoinPath(char* out, const char* directory, const char* name) {
  int length = std::snprintf(out, platform::PATH_BUFFER_SIZE, "%s%c%s", directory,
                             platform::PATH_SEPARATOR, name);
  return Fits(out, length);
}

}  // namespace zorva
