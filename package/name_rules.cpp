#include "package/name_rules.h"

#include <cstdint>
#include <cstring>
#include <new>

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

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// True when the `length` bytes at `a` and `b` are the same without regard to ASCII case.
bool SameIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Windows opens a device for these names, whatever follows their first dot ("aux.c",
// "nul.tar.gz") and with spaces before it ("con .txt"). The superscript digits are those of the
// Windows-1252 code page.
bool IsDeviceName(const char* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != '.') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;
  static const char* const PLAIN[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : PLAIN) {
    if (std::strlen(device) == base && SameIgnoringCase(component, device, base)) return true;
  }
  if (base != 4) return false;
  if (!SameIgnoringCase(component, "COM", 3) && !SameIgnoringCase(component, "LPT", 3)) {
    return false;
  }
  const unsigned char digit = static_cast<unsigned char>(component[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool IsForbiddenCharacter(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 32 || std::strchr("<>:\"|?*", c) != nullptr;
}

PassOverReason CheckComponent(const char* component, size_t length) {
  if (length == 0) return PassOverReason::kNone;
  for (size_t i = 0; i < length; ++i) {
    if (IsForbiddenCharacter(component[i])) return PassOverReason::kForbiddenCharacter;
  }
  if (IsDeviceName(component, length)) return PassOverReason::kDeviceName;
  const char last = component[length - 1];
  if (last == '.' || last == ' ') return PassOverReason::kTrailingDotOrSpace;
  return PassOverReason::kNone;
}

// FNV-1a over the name's bytes as Windows compares them.
size_t FoldedHash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ uint8_t(Upper(name[i]))) * 16777619u;
  return hash;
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

PassOverReason CheckEntryName(const char* name) {
  if (!IsSafeEntryName(name)) return PassOverReason::kUnsafeName;
  const char* component = name + 1;
  for (const char* p = component;; ++p) {
    if (*p == 0 || IsSeparator(*p)) {
      const PassOverReason reason = CheckComponent(component, size_t(p - component));
      if (reason != PassOverReason::kNone) return reason;
      if (*p == 0) return PassOverReason::kNone;
      component = p + 1;
    }
  }
}

CaseTwins::CaseTwins(size_t count) {
  // At most half full, so that every search ends at an empty slot.
  size_t capacity = 16;
  while (capacity < 2 * count + 2 && capacity < (SIZE_MAX >> 2)) capacity *= 2;
  slots_ = new (std::nothrow) const char*[capacity];
  if (slots_ == nullptr) return;
  for (size_t i = 0; i < capacity; ++i) slots_[i] = nullptr;
  mask_ = capacity - 1;
}

CaseTwins::~CaseTwins() {
  delete[] slots_;
}

const char* CaseTwins::Find(const char* name, size_t length) const {
  for (size_t i = FoldedHash(name, length) & mask_;; i = (i + 1) & mask_) {
    const char* taken = slots_[i];
    if (taken == nullptr) return nullptr;
    if (std::strlen(taken) == length && SameIgnoringCase(taken, name, length)) return taken;
  }
}

const char* CaseTwins::Take(const char* name) {
  if (slots_ == nullptr) return nullptr;
  const size_t length = std::strlen(name);
  size_t parent = length;
  while (parent > 0 && !IsSeparator(name[parent - 1])) --parent;
  if (parent > 1) {
    const char* directory = Find(name, parent - 1);
    if (directory != nullptr && std::memcmp(directory, name, parent - 1) != 0) return directory;
  }
  const char* same = Find(name, length);
  if (same != nullptr) return std::memcmp(same, name, length) != 0 ? same : nullptr;
  // Past half full the table takes no more names: the rest are no twins.
  if (2 * (taken_ + 1) > mask_ + 1) return nullptr;
  size_t i = FoldedHash(name, length) & mask_;
  while (slots_[i] != nullptr) i = (i + 1) & mask_;
  slots_[i] = name;
  ++taken_;
  return nullptr;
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
