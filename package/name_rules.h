// The rules for the names that a package stores, and the bounded joining of paths.
//
// A stored name carries its own leading backslash and is appended to the staging directory's
// path unchanged, so a name could reach outside that directory through a ".." component, or
// stand for a different place altogether without its leading backslash. Windows itself gives
// some names another meaning: a device name ("CON", "aux.c", "LPT1.txt") opens the device, and a
// component that ends in a dot or a space is stored without it, so the name means another file.
// Such names are passed over, as are names with characters no Windows file name can hold. Every
// path is built in a 260-byte buffer and refused, never cut, when it does not fit.
#pragma once

#include <cstddef>

namespace zorva {

// Why a catalogue entry creates nothing.
enum class PassOverReason {
  kNone,
  kUnsafeName,          // no leading backslash, or a ".." component
  kDeviceName,          // a component is a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
                        // CONIN$, CONOUT$), in any letter case, with or without an extension
  kForbiddenCharacter,  // a component holds < > : " | ? * or a byte from 1 to 31
  kTrailingDotOrSpace,  // a component ends in a dot or a space
  kCaseTwin,            // the name, or its directory's, differs only in letter case from an
                        // earlier record's: on Windows both would be one file
  kPathTooLong,         // the staging root and the name need more than 259 bytes (255 for a
                        // directory, which must be listed)
};

// True when the stored name begins with a backslash and no component of it (between
// backslashes or slashes) is "..". Checked on the name as stored, before any conversion.
bool IsSafeEntryName(const char* name);

// What keeps a stored name from being unpacked as it stands, or kNone: first the rule above
// (kUnsafeName), then each component in turn for a device name, a forbidden character and a
// trailing dot or space. Empty components (the root's "\") are left as they are.
PassOverReason CheckEntryName(const char* name);

// Stored names taken so far, compared as Windows compares file names: ASCII letters without
// regard to case. A name whose spelling differs only in case from a taken one, or whose
// directory does, is a twin: Windows would make both one file (or one directory).
class CaseTwins {
 public:
  // Room for `count` names. When the table cannot be allocated, nothing is ever a twin.
  explicit CaseTwins(size_t count);
  ~CaseTwins();
  CaseTwins(const CaseTwins&) = delete;
  CaseTwins& operator=(const CaseTwins&) = delete;

  // The taken name that `name`, or its directory, is a twin of: the whole name's earlier
  // spelling, or its directory's. Otherwise null, and `name` is taken (it is kept as a pointer,
  // so it must outlive the table). The same spelling again is no twin.
  const char* Take(const char* name);

 private:
  const char* Find(const char* name, size_t length) const;

  const char** slots_ = nullptr;
  size_t mask_ = 0;
  size_t taken_ = 0;
};

// Joins `root` and a stored name with "%s%s" into the 260-byte buffer `out`; on a host whose
// separator is '/', the name's backslashes become '/'. False when the path would need more than
// 259 bytes; `out` then holds an empty string.
bool JoinEntryPath(char* out, const char* root, const char* name);

// Joins a directory and an entry's name with the platform's separator ("%s\%s") into the
// 260-byte buffer `out`. False, and `out` empty, when the path would need more than 259 bytes.
bool JoinPath(char* out, const char* directory, const char* name);

}  // namespace zorva
