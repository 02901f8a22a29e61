// The rules for the names that a package stores, and the bounded joining of paths.
//
// A stored name carries its own leading backslash and is appended to the staging directory's
// path unchanged, so a name could reach outside that directory through a ".." component, or
// stand for a different place altogether without its leading backslash. Windows itself gives
// some names another meaning: a device name ("CON", "aux.c", "LPT1.txt") opens the device, and a
// component that ends in a dot or a space is stored without it, so the name means another file,
// and a component of a short name's shape that holds a '~' ("INSTAL~1.EXE", or Wine's
// "INST~YYG.EXE") may be the alias of a file already there, which it would then overwrite. Such
// names are passed over, as are names with characters no Windows file name can hold. Every
// path is built in a 260-byte buffer and refused, never cut, when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorva {

// Why a catalogue entry creates nothing. The first group are the name's own faults
// (CheckEntryName); the rest come of the records before it (unpack_plan.h).
enum class PassOverReason : uint8_t {
  kNone,
  kUnsafeName,          // no leading backslash, or a ".." component
  kDeviceName,          // a component is a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
                        // CONIN$, CONOUT$), in any letter case, with or without an extension
  kForbiddenCharacter,  // a component holds < > : " | ? * or a byte from 1 to 31
  kTrailingDotOrSpace,  // a component ends in a dot or a space
  kShortNameAlias,      // a component has the shape of a short (8.3) name and holds a '~'
                        // ("INSTAL~1.EXE"): the file system may take it for another file's alias
  kCaseTwin,            // the name, or its directory's, differs only in letter case from an
                        // earlier record's: on Windows both would be one file
  kPathTooLong,         // the staging root and the name need more than 259 bytes (255 for a
                        // directory, which must be listed)
  kNoParent,            // its directory is neither the root nor made by an earlier directory
                        // record (a directory listed before its parent, a file whose directory
                        // is missing or is a file)
  kNameOfDirectory,     // a file record with the name of a directory made before it
  kReplaced,            // a file record that a later record of the same name replaces
  kRepeated,            // a directory record whose directory an earlier record made already
};

// A description of the device names, for messages.
extern const char DEVICE_NAMES_TEXT[];

// True when the stored name begins with a backslash and no component of it (between
// backslashes or slashes) is "..". Checked on the name as stored, before any conversion.
bool IsSafeEntryName(const char* name);

// What keeps a stored name from being unpacked as it stands, or kNone: first the rule above
// (kUnsafeName), then each component in turn for a forbidden character, a device name, a
// trailing dot or space and a short name's alias. Empty components (the root's "\") are left
// as they are.
PassOverReason CheckEntryName(const char* name);

// The length of a stored name's directory part: the bytes before its last component and the
// separators (backslashes or slashes) before that: "\a" for "\a\b", for "\a\\b" and for
// "\a\b\"; 0 for a name at the root ("\a").
size_t DirectoryPartLength(const char* name, size_t length);

// Names held by number and found again as the file system finds a name: byte by byte through a
// case fold (platform/case_fold.h), with '/' and a backslash alike, a run of separators as one
// and none at the end. The names themselves stay with their owner, which reads them back by
// number.
class FoldedNames {
 public:
  static constexpr uint32_t NONE = 0xFFFFFFFFu;

  // Gives back a held name, zero-terminated, by its number.
  class Source {
   public:
    virtual const char* Name(uint32_t number) const = 0;

   protected:
    ~Source() = default;
  };

  FoldedNames() = default;
  ~FoldedNames();
  FoldedNames(const FoldedNames&) = delete;
  FoldedNames& operator=(const FoldedNames&) = delete;

  // An empty set whose names are compared through the 256-byte table `fold` and read back
  // through `source`. False when its first table cannot be allocated.
  bool Init(const uint8_t* fold, const Source& source);

  // The slot of the held name equal to the `length` bytes at `name` through the fold, or of the
  // empty slot where such a name would go.
  size_t Lookup(const char* name, size_t length) const;
  // The number held in a slot, or NONE for an empty one.
  uint32_t Number(size_t slot) const { return slots_[slot]; }
  // Puts `number` into the slot that Lookup gave for its name: an empty one (the set grows when
  // half full, and the slots move), or the one of the same name. False, with nothing changed,
  // when the set cannot grow.
  bool Set(size_t slot, uint32_t number);

  // True when the held name `held` and the `length` bytes at `name` are the same spelling: the
  // same bytes, as the file system reads a path (separators as above).
  static bool SameSpelling(const char* held, const char* name, size_t length);

 private:
  // The hash of `length` canonical bytes (separators already made one backslash each).
  size_t Hash(const char* canonical, size_t length) const;

  uint32_t* slots_ = nullptr;
  size_t mask_ = 0;
  size_t held_ = 0;
  const uint8_t* fold_ = nullptr;
  const Source* source_ = nullptr;
};

// Stored names taken so far, compared as the file system compares file names (through `fold`).
// A name whose spelling differs only in case from a taken one, or whose directory does, is a
// twin: Windows would make both one file (or one directory).
class CaseTwins {
 public:
  // Room for `count` names. When the table cannot be allocated, nothing is ever a twin.
  CaseTwins(size_t count, const uint8_t* fold);
  ~CaseTwins();
  CaseTwins(const CaseTwins&) = delete;
  CaseTwins& operator=(const CaseTwins&) = delete;

  // The taken name that `name`, or its directory, is a twin of: the whole name's earlier
  // spelling, or its directory's. Otherwise null, and `name` is taken (it is kept as a pointer,
  // so it must outlive the table). The same spelling again is no twin.
  const char* Take(const char* name);

 private:
  // The names taken, in the order they were.
  struct Taken : FoldedNames::Source {
    const char* Name(uint32_t number) const override { return names[number]; }
    const char** names = nullptr;
  };

  Taken taken_;
  FoldedNames names_;
  size_t count_ = 0;
  size_t room_ = 0;
};

// Joins `root` and a stored name with "%s%s" into the 260-byte buffer `out`; on a host whose
// separator is '/', the name's backslashes become '/'. False when the path would need more than
// 259 bytes; `out` then holds an empty string.
bool JoinEntryPath(char* out, const char* root, const char* name);

// Joins a directory and an entry's name with the platform's separator ("%s\%s") into the
// 260-byte buffer `out`. False, and `out` empty, when the path would need more than 259 bytes.
bool JoinPath(char* out, const char* directory, const char* name);

}  // namespace zorva
