// Held directories on POSIX hosts: every operation is relative to an open directory descriptor
// (openat, mkdirat, unlinkat, renameat2, fstatat), and nothing is ever opened through a link
// (O_NOFOLLOW on the last component, AT_SYMLINK_NOFOLLOW when asking what an entry is). A
// directory renamed or swapped for a link after it was opened is never reached by its old name.
//
// Where POSIX differs from Win32: a descriptor does not keep others from renaming or removing its
// directory (there is no sharing mode), so a held directory that is moved away is still the one
// worked in, wherever it went; and a descriptor cannot remove its own directory, so each directory
// also holds its parent, through which RemoveSelf removes it after checking that the name still
// stands for this directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/directory.h"

namespace zorva {
namespace platform {

struct Directory::State {
  int descriptor = -1;               // the directory itself
  int parent = -1;                   // the directory that holds it, for RemoveSelf
  char name[PATH_BUFFER_SIZE] = {};  // its name in the parent
  DIR* listing = nullptr;  // on a duplicate of the descriptor, made by the first listing call
};

namespace {

// A directory is opened only as a directory, never through a link, and not inherited by the
// programs the launcher starts.
constexpr int OPEN_DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A file is never opened through a link either. O_NONBLOCK keeps an open of a pipe planted in a
// file's place from waiting for a partner; the opened file is checked to be a plain file and
// the flag taken off again.
constexpr int OPEN_FILE_FLAGS = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

constexpr mode_t DEFAULT_DIRECTORY_MODE = 0777;  // narrowed by the umask, as any the user makes
constexpr mode_t PROTECTED_DIRECTORY_MODE = 0700;
constexpr mode_t FILE_MODE = 0666;

// Opens with the given flags, again after an interrupted call.
int OpenAt(int directory, const char* name, int flags, mode_t mode = 0) {
  int descriptor;
  do {
    descriptor = openat(directory, name, flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

void CloseDescriptor(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

bool IsSingleName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the flag that guarded the open off a checked plain file, so that it reads and writes as
// any other file.
bool MakeBlocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens the existing plain file `name` in `directory` with `access` (O_RDONLY or O_WRONLY); -1
// for anything else in its place: a link is refused by the open, a directory or a device by the
// check. errno is EEXIST when something other than a plain file stands there.
int OpenPlainFile(int directory, const char* name, int access) {
  const int descriptor = OpenAt(directory, name, access | OPEN_FILE_FLAGS);
  if (descriptor < 0) {
    // A link (ELOOP), a directory (EISDIR), a pipe with no reader (ENXIO): taken by something
    // that is not a plain file.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) errno = EEXIST;
    return -1;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    errno = EEXIST;
    return -1;
  }
  if (!MakeBlocking(descriptor)) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

bool IsProcessElevated() {
  return false;
}

size_t StagedFilesToHold() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 2048;
  return limit.rlim_cur / 4 < 2048 ? size_t(limit.rlim_cur / 4) : 2048;
}

bool Directory::IsOpen() const {
  return state_ != nullptr && state_->descriptor >= 0;
}

void Directory::Close() {
  if (state_ == nullptr) return;
  if (state_->listing != nullptr) closedir(state_->listing);
  CloseDescriptor(state_->descriptor);
  CloseDescriptor(state_->parent);
  delete state_;
  state_ = nullptr;
  pathLength_ = 0;
}

bool Directory::IsSameDirectory(const Directory& other) const {
  struct stat mine;
  struct stat theirs;
  return IsOpen() && other.IsOpen() && fstat(state_->descriptor, &mine) == 0 &&
         fstat(other.state_->descriptor, &theirs) == 0 && SameEntry(mine, theirs);
}

namespace {

// Opens the existing directory `name` in `parent`, checked: a directory (O_DIRECTORY) and no link
// (O_NOFOLLOW). Fills `state` (its own descriptor, a duplicate of the parent's, the name); false,
// with nothing held, otherwise.
bool OpenChecked(int parent, const char* name, Directory::State& state) {
  const int descriptor = OpenAt(parent, name, OPEN_DIRECTORY_FLAGS);
  if (descriptor < 0) return false;
  const int parentCopy = fcntl(parent, F_DUPFD_CLOEXEC, 0);
  if (parentCopy < 0) {
    close(descriptor);
    return false;
  }
  state.descriptor = descriptor;
  state.parent = parentCopy;
  std::strcpy(state.name, name);  // fits: a single name, checked by the caller
  return true;
}

// Splits `path` (no trailing separator) into its parent directory, opened (following links in
// the parent's own path, which is the caller's to give), and its last component. -1 when the path
// has no last component that can be a directory's name, or its parent cannot be opened.
int OpenParentOf(const char* path, const char*& name) {
  const char* slash = std::strrchr(path, '/');
  name = slash == nullptr ? path : slash + 1;
  if (!IsSingleName(name)) return -1;
  if (slash == nullptr) return OpenAt(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char parent[PATH_BUFFER_SIZE];
  const size_t length = slash == path ? 1 : size_t(slash - path);  // "/name": the root itself
  if (length >= sizeof parent) return -1;
  std::memcpy(parent, path, length);
  parent[length] = '\0';
  return OpenAt(AT_FDCWD, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool Directory::OpenRoot(const char* path) {
  Close();
  const size_t length = std::strlen(path);
  if (length > MAX_LISTABLE_PATH_LENGTH) return false;
  if (state_ == nullptr) state_ = new (std::nothrow) State;
  if (state_ == nullptr) return false;
  const char* name = nullptr;
  int parent = OpenParentOf(path, name);
  if (parent < 0) return false;
  const bool opened = OpenChecked(parent, name, *state_);
  close(parent);
  if (opened) pathLength_ = length;
  return opened;
}

CreateResult Directory::CreateRoot(const char* path, DirectoryAccess access) {
  Close();
  const size_t length = std::strlen(path);
  if (length > MAX_LISTABLE_PATH_LENGTH) return CreateResult::kFailed;
  if (state_ == nullptr) state_ = new (std::nothrow) State;
  if (state_ == nullptr) return CreateResult::kFailed;
  const char* name = nullptr;
  int parent = OpenParentOf(path, name);
  if (parent < 0) return CreateResult::kFailed;
  const bool isProtected = access == DirectoryAccess::kProtected;
  const mode_t mode = isProtected ? PROTECTED_DIRECTORY_MODE : DEFAULT_DIRECTORY_MODE;
  CreateResult result = CreateResult::kCreated;
  if (mkdirat(parent, name, mode) != 0) {
    result = errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
  } else if (!OpenChecked(parent, name, *state_)) {
    // Something else stands there already (a link, a file): a program swapped it in between
    // the creation and the opening. The name is not ours.
    result = CreateResult::kExists;
  } else {
    // What was opened must be a directory of this user's: one that another user made in its
    // place (where the folder above lets them) is not ours either. A protected directory is
    // 0700 whatever the umask says.
    struct stat status;
    if (fstat(state_->descriptor, &status) != 0 || status.st_uid != geteuid() ||
        (isProtected && fchmod(state_->descriptor, PROTECTED_DIRECTORY_MODE) != 0)) {
      Close();
      result = CreateResult::kExists;
    }
  }
  close(parent);
  if (result == CreateResult::kCreated) pathLength_ = length;
  return result;
}

CreateResult Directory::CreateDirectoryIn(const char* name, Directory& child) {
  child.Close();
  if (!IsOpen() || !IsSingleName(name)) return CreateResult::kFailed;
  if (child.state_ == nullptr) child.state_ = new (std::nothrow) State;
  if (child.state_ == nullptr) return CreateResult::kFailed;
  // The new directory takes the mode of this one's kind: in a protected directory nobody else
  // can reach it anyway.
  if (mkdirat(state_->descriptor, name, DEFAULT_DIRECTORY_MODE) != 0) {
    return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
  }
  if (!OpenChecked(state_->descriptor, name, *child.state_)) return CreateResult::kFailed;
  child.pathLength_ = pathLength_ + 1 + std::strlen(name);
  return CreateResult::kCreated;
}

bool Directory::OpenDirectoryIn(const char* name, Directory& child) {
  child.Close();
  if (!IsOpen() || !IsSingleName(name)) return false;
  if (child.state_ == nullptr) child.state_ = new (std::nothrow) State;
  if (child.state_ == nullptr) return false;
  if (!OpenChecked(state_->descriptor, name, *child.state_)) return false;
  child.pathLength_ = pathLength_ + 1 + std::strlen(name);
  return true;
}

CreateResult Directory::CreateFileIn(const char* name, FileCreation creation, File& file) {
  file.Close();
  if (!IsOpen() || !IsSingleName(name)) return CreateResult::kFailed;
  // A free name first, created exclusively: nothing that stands there is ever opened by it.
  const int access = creation == FileCreation::kStaged ? O_RDWR : O_WRONLY;
  int descriptor = OpenAt(state_->descriptor, name,
                          access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE);
  if (descriptor < 0 && errno == EEXIST && creation == FileCreation::kReplace) {
    // Taken: only a plain file is emptied and written again; a link, a directory or a device is
    // left as it stands.
    descriptor = OpenPlainFile(state_->descriptor, name, O_WRONLY);
    // A file with a second name elsewhere (a hard link planted here) is no file of this
    // directory's alone: writing it would write the other place too.
    struct stat status;
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || status.st_nlink != 1)) {
      close(descriptor);
      descriptor = -1;
      errno = EEXIST;
    }
    if (descriptor >= 0 && ftruncate(descriptor, 0) != 0) {
      close(descriptor);
      descriptor = -1;
      errno = EIO;
    }
  }
  if (descriptor < 0) return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
  file.handle_ = descriptor;
  return CreateResult::kCreated;
}

bool Directory::IdOf(const File& file, uint64_t& id) {
  struct stat status;
  id = 0;
  if (!file.IsOpen() || fstat(static_cast<int>(file.handle_), &status) != 0) return false;
  id = uint64_t(status.st_ino);
  return id != 0;
}

bool Directory::OpenFileIn(const char* name, File& file, bool /*deletable*/) {
  // Any file opened here can be removed afterwards: POSIX has no sharing mode to ask for.
  file.Close();
  if (!IsOpen() || !IsSingleName(name)) return false;
  const int descriptor = OpenPlainFile(state_->descriptor, name, O_RDONLY);
  if (descriptor < 0) return false;
  file.handle_ = descriptor;
  return true;
}

bool Directory::RemoveIn(const char* name) {
  if (!IsOpen() || !IsSingleName(name)) return false;
  // unlinkat never follows a link: a link is removed itself. A directory is refused by the plain
  // form (EISDIR on Linux, EPERM elsewhere) and removed, when empty, by AT_REMOVEDIR, which
  // refuses anything that is not a directory by then.
  if (unlinkat(state_->descriptor, name, 0) == 0) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  return unlinkat(state_->descriptor, name, AT_REMOVEDIR) == 0;
}

bool Directory::RemoveOpenedFile(const char* name, File& file) {
  if (!IsOpen() || !file.IsOpen() || !IsSingleName(name)) {
    file.Close();
    return false;
  }
  // The name must still stand for the file that is open: what took its place meanwhile stays.
  struct stat opened;
  struct stat named;
  const bool same = fstat(static_cast<int>(file.handle_), &opened) == 0 &&
                    fstatat(state_->descriptor, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    SameEntry(opened, named);
  file.Close();  // closed whatever the result, as on Win32
  return same && unlinkat(state_->descriptor, name, 0) == 0;
}

bool Directory::RenameIn(const char* from, const char* to, uint32_t& error) {
  if (!IsOpen() || !IsSingleName(from) || !IsSingleName(to)) {
    error = EINVAL;
    return false;
  }
  const int descriptor = state_->descriptor;
#if defined(SYS_renameat2)
  // renameat2 with RENAME_NOREPLACE (1) fails, rather than replaces, when `to` is taken.
  constexpr unsigned RENAME_NOREPLACE_FLAG = 1;
  if (syscall(SYS_renameat2, descriptor, from, descriptor, to, RENAME_NOREPLACE_FLAG) == 0) {
    return true;
  }
  if (errno != ENOSYS && errno != EINVAL) {
    error = static_cast<uint32_t>(errno);
    return false;
  }
#endif
  // Where the kernel or the file system knows no RENAME_NOREPLACE: a second name made with
  // linkat, which never replaces what holds it and never follows a link, then the first one
  // removed.
  if (linkat(descriptor, from, descriptor, to, 0) != 0) {
    error = static_cast<uint32_t>(errno);
    return false;
  }
  if (unlinkat(descriptor, from, 0) != 0) {
    error = static_cast<uint32_t>(errno);
    unlinkat(descriptor, to, 0);
    return false;
  }
  return true;
}

bool Directory::RemoveSelf() {
  if (!IsOpen()) return false;
  // The name in the parent must still stand for this directory (no link, nothing moved into its
  // place): what took its place meanwhile stays. A directory swapped in between the check and the
  // removal is at worst an empty directory, and AT_REMOVEDIR never removes a link.
  struct stat held;
  struct stat named;
  bool removed = false;
  if (state_->listing != nullptr) {
    closedir(state_->listing);
    state_->listing = nullptr;
  }
  if (fstat(state_->descriptor, &held) == 0 &&
      fstatat(state_->parent, state_->name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(named.st_mode) && SameEntry(held, named)) {
    removed = unlinkat(state_->parent, state_->name, AT_REMOVEDIR) == 0;
  }
  Close();
  return removed;
}

void Directory::RestartEntries() {
  if (!IsOpen()) return;
  if (state_->listing != nullptr) {
    rewinddir(state_->listing);
    return;
  }
  // The listing reads a duplicate of the descriptor, which it owns and closes; the directory's
  // own descriptor stays for the operations above.
  const int copy = fcntl(state_->descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  state_->listing = fdopendir(copy);
  if (state_->listing == nullptr) {
    close(copy);
    return;
  }
  // A duplicate shares its position with the descriptor it was made from: start from the top.
  rewinddir(state_->listing);
}

bool Directory::NextEntry(DirectoryEntry& entry) {
  if (!IsOpen()) return false;
  if (state_->listing == nullptr) RestartEntries();
  if (state_->listing == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(state_->listing);
    if (found == nullptr) return false;
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    entry.name = found->d_name;
    entry.id = uint64_t(found->d_ino);
    // The entry itself, never what a link points to. The listing's own type is used where the
    // file system gives one, and the entry is asked for (fstatat, not following) where it does
    // not. An entry that has gone meanwhile is kOther.
    unsigned char type = found->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(state_->descriptor, found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        type = DT_UNKNOWN;
      } else if (S_ISREG(status.st_mode)) {
        type = DT_REG;
      } else if (S_ISDIR(status.st_mode)) {
        type = DT_DIR;
      } else if (S_ISLNK(status.st_mode)) {
        type = DT_LNK;
      }
    }
    switch (type) {
      case DT_REG:
        entry.kind = EntryKind::kFile;
        break;
      case DT_DIR:
        entry.kind = EntryKind::kDirectory;
        break;
      case DT_LNK:
        entry.kind = EntryKind::kLink;
        break;
      default:
        entry.kind = EntryKind::kOther;
        break;
    }
    return true;
  }
}

}  // namespace platform
}  // namespace zorva
