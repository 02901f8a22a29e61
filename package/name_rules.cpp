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

// A short (8.3) name's shape with a '~' in it: 1 to 8 bytes, then at most one dot and at most 3
// bytes more. The file system resolves such a name to the file whose alias it is, when there is
// one ("INSTAL~1.EXE" for "Installer.exe"; Wine makes its aliases as "INST~YYG.EXE"), so a
// record of that name would be written over another file of the tree.
bool IsShortNameAlias(const char* component, size_t length) {
  size_t dot = length;
  bool tilde = false;
  for (size_t i = 0; i < length; ++i) {
    if (component[i] == '.') {
      if (dot != length) return false;  // a second dot
      dot = i;
    }
    tilde = tilde || component[i] == '~';
  }
  const size_t extension = dot == length ? 0 : length - dot - 1;
  return tilde && dot >= 1 && dot <= 8 && extension <= 3;
}

PassOverReason CheckComponent(const char* component, size_t length) {
  if (length == 0) return PassOverReason::kNone;
  for (size_t i = 0; i < length; ++i) {
    if (IsForbiddenCharacter(component[i])) return PassOverReason::kForbiddenCharacter;
  }
  if (IsDeviceName(component, length)) return PassOverReason::kDeviceName;
  const char last = component[length - 1];
  if (last == '.' || last == ' ') return PassOverReason::kTrailingDotOrSpace;
  if (IsShortNameAlias(component, length)) return PassOverReason::kShortNameAlias;
  return PassOverReason::kNone;
}

}  // namespace

const char DEVICE_NAMES_TEXT[] = "CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9";

size_t DirectoryPartLength(const char* name, size_t length) {
  while (length > 0 && IsSeparator(name[length - 1])) --length;   // "\a\" is "\a"
  while (length > 0 && !IsSeparator(name[length - 1])) --length;  // its last component
  while (length > 0 && IsSeparator(name[length - 1])) --length;   // "\a\\b" is in "\a"
  return length;
}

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

FoldedNames::~FoldedNames() {
  delete[] slots_;
}

bool FoldedNames::Init(const uint8_t* fold, const Source& source) {
  delete[] slots_;
  constexpr size_t FIRST_CAPACITY = 16;
  slots_ = new (std::nothrow) uint32_t[FIRST_CAPACITY];
  if (slots_ == nullptr) return false;
  for (size_t i = 0; i < FIRST_CAPACITY; ++i) slots_[i] = NONE;
  mask_ = FIRST_CAPACITY - 1;
  held_ = 0;
  fold_ = fold;
  source_ = &source;
  return true;
}

namespace {

// The `length` bytes at `name` as the file system reads a path, into `out` (PATH_BUFFER_SIZE
// bytes): every run of separators (backslashes or slashes) one backslash, and none at the end but
// for a name of nothing else. Gives the length.
size_t Canonical(const char* name, size_t length, char* out) {
  if (length > platform::PATH_BUFFER_SIZE - 1) length = platform::PATH_BUFFER_SIZE - 1;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    const bool separator = IsSeparator(name[i]);
    if (separator && n > 0 && out[n - 1] == '\\') continue;
    out[n++] = separator ? '\\' : name[i];
  }
  while (n > 1 && out[n - 1] == '\\') --n;
  return n;
}

}  // namespace

// FNV-1a over the folded bytes of a name as Canonical gives it.
size_t FoldedNames::Hash(const char* canonical, size_t length) const {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ fold_[uint8_t(canonical[i])]) * 16777619u;
  return hash;
}

size_t FoldedNames::Lookup(const char* name, size_t length) const {
  char wanted[platform::PATH_BUFFER_SIZE];
  const size_t n = Canonical(name, length, wanted);
  for (size_t i = Hash(wanted, n) & mask_;; i = (i + 1) & mask_) {
    if (slots_[i] == NONE) return i;
    const char* held = source_->Name(slots_[i]);
    char heldCanonical[platform::PATH_BUFFER_SIZE];
    if (Canonical(held, std::strlen(held), heldCanonical) != n) continue;
    size_t k = 0;
    while (k < n && fold_[uint8_t(heldCanonical[k])] == fold_[uint8_t(wanted[k])]) ++k;
    if (k == n) return i;
  }
}

bool FoldedNames::Set(size_t slot, uint32_t number) {
  if (slots_[slot] != NONE) {
    slots_[slot] = number;
    return true;
  }
  // At most half full, so that every search ends at an empty slot: past that, the slots are
  // doubled and every name placed again.
  if (2 * (held_ + 1) > mask_ + 1) {
    const size_t capacity = 2 * (mask_ + 1);
    uint32_t* grown = capacity < (SIZE_MAX >> 3) ? new (std::nothrow) uint32_t[capacity] : nullptr;
    if (grown == nullptr) return false;
    for (size_t i = 0; i < capacity; ++i) grown[i] = NONE;
    uint32_t* old = slots_;
    const size_t oldCapacity = mask_ + 1;
    slots_ = grown;
    mask_ = capacity - 1;
    for (size_t i = 0; i < oldCapacity; ++i) {
      if (old[i] != NONE) {
        const char* name = source_->Name(old[i]);
        slots_[Lookup(name, std::strlen(name))] = old[i];
      }
    }
    delete[] old;
    const char* name = source_->Name(number);
    slot = Lookup(name, std::strlen(name));
  }
  slots_[slot] = number;
  ++held_;
  return true;
}

bool FoldedNames::SameSpelling(const char* held, const char* name, size_t length) {
  char a[platform::PATH_BUFFER_SIZE];
  char b[platform::PATH_BUFFER_SIZE];
  const size_t n = Canonical(held, std::strlen(held), a);
  return Canonical(name, length, b) == n && std::memcmp(a, b, n) == 0;
}

CaseTwins::CaseTwins(size_t count, const uint8_t* fold) {
  taken_.names = new (std::nothrow) const char*[count > 0 ? count : 1];
  if (taken_.names == nullptr || !names_.Init(fold, taken_)) return;
  room_ = count;
}

CaseTwins::~CaseTwins() {
  delete[] taken_.names;
}

const char* CaseTwins::Take(const char* name) {
  if (count_ == room_) return nullptr;  // no table, or as many names taken as there is room for
  const size_t length = std::strlen(name);
  const size_t parent = DirectoryPartLength(name, length);
  if (parent > 0) {
    const uint32_t directory = names_.Number(names_.Lookup(name, parent));
    if (directory != FoldedNames::NONE &&
        !FoldedNames::SameSpelling(taken_.names[directory], name, parent)) {
      return taken_.names[directory];
    }
  }
  const size_t slot = names_.Lookup(name, length);
  const uint32_t same = names_.Number(slot);
  if (same != FoldedNames::NONE) {
    return FoldedNames::SameSpelling(taken_.names[same], name, length) ? nullptr
                                                                       : taken_.names[same];
  }
  taken_.names[count_] = name;
  if (names_.Set(slot, uint32_t(count_))) ++count_;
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
