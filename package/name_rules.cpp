#include "package/name_rules.h"

#include <cstring>

#include "platform/bounded_string.h"
#include "platform/platform.h"

namespace zorva {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Hands a composed path to the caller's 260-byte buffer, or an empty string when it did not fit.
bool Deliver(char* out, const platform::PathBuffer& path, bool fits) {
  if (!fits) {
    out[0] = 0;
    return false;
  }
  path.CopyTo(out);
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
  platform::PathBuffer path;
  if (!Deliver(out, path, path.Append(root) && path.Append(name))) return false;
  if (platform::PATH_SEPARATOR != '\\') {
    for (char* p = out + std::strlen(root); *p != 0; ++p) {
      if (*p == '\\') *p = platform::PATH_SEPARATOR;
    }
  }
  return true;
}

bool JoinPath(char* out, const char* directory, const char* name) {
  platform::PathBuffer path;
  return Deliver(out, path, path.Append(directory) && path.AppendEntry(name));
}

}  // namespace zorva
