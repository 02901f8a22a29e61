// Directories held open: every listing, creation, opening and removal inside a work folder goes
// through the handle (Win32) or descriptor (POSIX) of a directory that was opened once and
// checked, never through a path. A folder renamed, or swapped for a link, after it was opened is
// never reached through its old name: what is done in a held directory stays in it.
//
// A directory is opened "checked": the handle is of a directory, it is no link (no reparse tag,
// not a symbolic link), and on Win32 its final path is the place it was asked for (for a child,
// the parent's final path, a backslash and the name, compared without case). Wine resolves every
// link that its host made, whatever the flags; such a link fails the final-path check there and is
// left as it stands, its target untouched.
//
// Names given to the operations below are single components: no separator, not "." or "..".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zorva {
namespace platform {

// What a directory entry is, alike on both sides. A link (a symbolic link, a junction, any
// reparse point) is kLink whatever it points to, a directory link included; kOther is anything
// else that is neither a plain file nor a directory (a device, a pipe, a socket).
enum class EntryKind : uint8_t { kFile, kDirectory, kLink, kOther };

// Who may use a directory that the launcher makes.
enum class DirectoryAccess : uint8_t {
  kDefault,    // the default security of the folder it is made in
  kProtected,  // Win32: a protected DACL, full control for SYSTEM and Administrators, read and
               // execute for the user; POSIX: mode 0700
};

// The answer to creating something new inside a directory.
enum class CreateResult : uint8_t {
  kCreated,  // made by this call, and (for a directory) opened and checked
  kExists,   // the name was taken (by anything: a file, a directory, a link)
  kFailed,   // any other reason (no room, no right, a created directory failed its check)
};

// How a file is created inside a directory.
enum class FileCreation : uint8_t {
  kNew,      // only a name that is free: a taken name is kExists
  kReplace,  // a free name, or an existing plain file of that name, emptied; a link, a directory
             // or anything else in its place is kExists and is left alone
  kStaged,   // only a free name, as kNew; opened for reading too, to be written and read back
             // through this handle, and on Win32 removed as it is closed, by the system, whatever
             // ends its use (the process's end included); on POSIX RemoveOpenedFile removes it.
             // Opening it again meanwhile (kReplace, OpenFileIn) works beside it
};

// One entry of a listing. `name` stays valid until the next call to Directory::NextEntry.
struct DirectoryEntry {
  const char* name = "";
  EntryKind kind = EntryKind::kOther;
  // The file system's number for the entry (the file ID on Win32, the inode number on POSIX), as
  // Directory::IdOf gives it for a file held open; 0 when the listing gives none. Set by
  // Directory::NextEntry only.
  uint64_t id;
};

// True when the process runs with an elevated token (GetTokenInformation, TokenElevation); always
// false on POSIX.
bool IsProcessElevated();

// How many files made with FileCreation::kStaged the process may hold open at once beside
// everything else it opens: each is a handle, and under Wine a descriptor of the process and
// one of the Wine server, whose limits Wine takes from the host (often 4,096); on POSIX a
// quarter of the process's own limit of descriptors.
#ifdef _WIN32
inline size_t StagedFilesToHold() {
  return 2048;
}
#else
size_t StagedFilesToHold();
#endif

// A directory held open. Move-only; closed when it goes.
class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool IsOpen() const;
  void Close();

  // True when both hold the same directory (the same file system object, wherever it stands
  // now): whoever named it, a directory found again by its name is still the one held.
  bool IsSameDirectory(const Directory& other) const;

  // The length in bytes of the path this directory shows: the path it was opened or created at,
  // or its parent's length, one separator and its name. The 259- and 255-byte path limits are
  // answered from it without composing a string.
  size_t PathLength() const { return pathLength_; }

  // Opens the existing directory at `path` (no trailing separator), checked. Held without
  // sharing deletion, so that it cannot be renamed or removed by others while it is open; it can
  // be removed afterwards (RemoveSelf). False when it is missing, no directory, a link, fails its
  // check, or its path passes MAX_LISTABLE_PATH_LENGTH.
  bool OpenRoot(const char* path);

  // Creates the directory `path` (one level; the name must be free), opens it checked and holds
  // it as OpenRoot does. kExists when the name was taken, or when what stands there after the
  // creation fails the check (a program swapped it meanwhile): the caller tries another name.
  CreateResult CreateRoot(const char* path, DirectoryAccess access);

  // Creates the subdirectory `name`, which must be free, and opens it checked into `child`.
  CreateResult CreateDirectoryIn(const char* name, Directory& child);
  // Opens the existing subdirectory `name`, checked, into `child`; a link is never opened.
  bool OpenDirectoryIn(const char* name, Directory& child);

  // Creates the file `name` for writing in binary mode, as `creation` says, into `file`. Never
  // follows a link.
  CreateResult CreateFileIn(const char* name, FileCreation creation, File& file);
  // The file system's number for the file open in `file`, as in DirectoryEntry::id; false (and
  // 0) when the system gives none.
  static bool IdOf(const File& file, uint64_t& id);
  // Opens the existing plain file `name` for reading from its start, never through a link. With
  // `deletable`, the file is opened so that RemoveOpenedFile can remove it afterwards.
  bool OpenFileIn(const char* name, File& file, bool deletable);

  // Removes the entry `name` itself: a file, a link (never what it points to) or an empty
  // directory, through a handle to the entry whose check passed (Win32) or unlinkat (POSIX).
  // False when it stays (missing, in use, read-only, not empty, failed its check).
  bool RemoveIn(const char* name);
  // Removes the file `name` that `file` holds open (opened with `deletable`), through that
  // handle: what is removed is the file that was read, whatever took its name meanwhile. The file
  // is closed afterwards, whatever the result: on Win32 a deletion takes effect as the last
  // handle closes.
  bool RemoveOpenedFile(const char* name, File& file);
  // Gives the entry `from` the free name `to` in this directory (a file this process made under a
  // temporary name, complete); never replaces what holds `to`. False with the system's error
  // code (GetLastError, errno) in `error`.
  bool RenameIn(const char* from, const char* to, uint32_t& error);

  // Removes this directory itself, which must be empty: on Win32 through a handle opened in its
  // held parent once its own is closed (a held handle takes no right to delete, since every
  // other opening would then have to share deletion, and Wine's FindFirstFileA does not), on
  // POSIX through its parent's path (a descriptor cannot remove its directory); either way only
  // when what stands at its name is still this very directory. The directory is closed
  // afterwards, whatever the result.
  bool RemoveSelf();

  // The listing, read through the handle: RestartEntries goes back to the first entry, and
  // NextEntry moves to the next one, false when there are no more (or the listing fails). "."
  // and ".." are never reported. Entries may be removed while the listing runs.
  void RestartEntries();
  bool NextEntry(DirectoryEntry& entry);

  // Each platform's own state (a handle or descriptor, the final path, the listing's buffer),
  // opaque to callers; made by an opening, freed by Close.
  struct State;

 private:
  State* state_ = nullptr;
  size_t pathLength_ = 0;
};

}  // namespace platform
}  // namespace zorva
