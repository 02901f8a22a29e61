// Held directories on Win32. Every entry is opened by one primitive, OpenRelative: NtCreateFile
// relative to the handle of a directory that is held open, on the entry itself (a link is opened
// as the link, never as what it points to). Every handle that is to be used is checked before
// anything is done through it: what kind of entry it is, that it carries no reparse tag, and
// that its final path (where the system says it really is, every link resolved) is its parent's
// final path, a backslash and its name. Listing, deletion and renaming go through handles only.
//
// Wine resolves every link that its host made, on every call and whatever the flags: such a link
// opens as its target, whose final path is elsewhere, so the check leaves the link and its
// target alone. Wine removes a file or directory whose deletion is pending, when its last handle
// closes, only if the path it was opened at still leads to that same file.
#include <winternl.h>

#include <cstring>
#include <new>

#include "platform/bounded_string.h"
#include "platform/directory.h"
#include "platform/directory_win32_testing.h"
#include "platform/win32_api.h"

// What ntdll exports and mingw-w64's headers leave out.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK io, PVOID buffer,
                                               ULONG length, int informationClass,
                                               BOOLEAN returnSingleEntry, PUNICODE_STRING pattern,
                                               BOOLEAN restartScan);
extern "C" BOOLEAN NTAPI RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                                               BOOLEAN caseInsensitive);

namespace zorva {
namespace platform {
namespace {

// The answers of the NT calls that are told apart.
constexpr NTSTATUS STATUS_OK = 0;
constexpr NTSTATUS NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS INVALID_INFO_CLASS = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);

// The information classes used (FILE_INFORMATION_CLASS).
constexpr int STANDARD_INFORMATION = 5;
constexpr int INTERNAL_INFORMATION = 6;
constexpr int RENAME_INFORMATION = 10;
constexpr int DISPOSITION_INFORMATION = 13;
constexpr int ATTRIBUTE_TAG_INFORMATION = 35;
constexpr int ID_BOTH_DIRECTORY_INFORMATION = 37;
constexpr ULONG DISPOSITION_INFORMATION_EX = 64;

// FileDispositionInformationEx's flags.
constexpr ULONG FILE_DISPOSITION_DELETE_FLAG = 0x1;
constexpr ULONG FILE_DISPOSITION_POSIX_SEMANTICS_FLAG = 0x2;

// Refuses to follow a reparse point anywhere on the name (Windows 10 and later); older systems
// refuse the flag itself with STATUS_INVALID_PARAMETER, and are then asked without it. The one
// name opened is a single component, which FILE_OPEN_REPARSE_POINT opens as itself either way.
constexpr ULONG DONT_REPARSE = 0x00001000;  // OBJ_DONT_REPARSE
ULONG dontReparse = DONT_REPARSE;

CreateRootSecurityHook createRootSecurityHook = nullptr;

// A directory held: listed and opened in through its handle, which is shared for reading and
// writing but not for deletion, so that nobody renames or removes it while it is held. The handle
// itself has no right to delete: every other opening would then have to share deletion, and
// Wine's FindFirstFileA does not (an installer listing its own folder would find nothing). The
// directory is removed through a handle opened for that once the held one is closed.
constexpr ACCESS_MASK DIRECTORY_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG HELD_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A directory that others are opened relative to, and no more: its handle takes no right that
// sharing is counted on, so that it stands in nobody's way.
constexpr ACCESS_MASK PARENT_ACCESS = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// An entry opened only to be checked and removed or renamed: others keep every right.
constexpr ULONG PASSING_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name component as NT takes it: UTF-16, at most 255 characters on every file system.
constexpr size_t MAX_NAME_CHARS = 255;
struct WideName {
  WCHAR text[MAX_NAME_CHARS + 1];
  USHORT bytes = 0;
};

// The name given to an operation, in the ANSI code page, as UTF-16. False for what is no single
// component: empty, "." or "..", a separator, or a colon (NT would open a named stream).
bool ToWide(const char* name, WideName& wide) {
  if (name == nullptr || name[0] == '\0' || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0 || std::strpbrk(name, "\\/:") != nullptr) {
    return false;
  }
  const int chars = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.text,
                                        static_cast<int>(MAX_NAME_CHARS + 1));
  if (chars <= 1) return false;
  wide.bytes = static_cast<USHORT>((chars - 1) * sizeof(WCHAR));
  return true;
}

// Opens `name` in the directory `parent` itself, never through a link on its last component;
// the handle is synchronous, so that ReadFile and WriteFile work on it.
NTSTATUS OpenRelative(HANDLE parent, const WideName& name, ACCESS_MASK access, ULONG sharing,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security,
                      HANDLE& handle) {
  UNICODE_STRING text;
  text.Length = name.bytes;
  text.MaximumLength = name.bytes;
  text.Buffer = const_cast<WCHAR*>(name.text);
  for (;;) {
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE | dontReparse, parent,
                               security);
    IO_STATUS_BLOCK io;
    handle = nullptr;
    const NTSTATUS status = NtCreateFile(
        &handle, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, sharing,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status == INVALID_PARAMETER && dontReparse != 0) {
      dontReparse = 0;  // a system before the flag: once more without it, and from now on
      continue;
    }
    if (status != STATUS_OK) handle = nullptr;
    return status;
  }
}

// GetFinalPathNameByHandleW, from Windows Vista on; looked up once, so that the program still
// starts without it. Where it is missing there are no links that the reparse tag would not show.
using GetFinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
GetFinalPathFunction getFinalPath = nullptr;
bool finalPathLookedUp = false;

bool HaveFinalPaths() {
  if (!finalPathLookedUp) {
    finalPathLookedUp = true;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr) {
      getFinalPath = reinterpret_cast<GetFinalPathFunction>(
          reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
    }
  }
  return getFinalPath != nullptr;
}

// A final path ("\\?\C:\..."): room for a path buffer's worth of characters twice over, for
// links and short names resolved on the way; one that needs more is no place of ours.
struct FinalPath {
  WCHAR text[2 * PATH_BUFFER_SIZE];
  DWORD length = 0;  // in characters; 0 when unknown (no GetFinalPathNameByHandleW)
};

bool GetFinal(HANDLE handle, FinalPath& final) {
  final.length = 0;
  if (!HaveFinalPaths()) return true;
  const DWORD length =
      getFinalPath(handle, final.text, DWORD(sizeof final.text / sizeof(WCHAR)), 0);
  if (length == 0 || length >= sizeof final.text / sizeof(WCHAR)) return false;
  final.length = length;
  return true;
}

bool EqualNames(const WCHAR* a, const WCHAR* b, DWORD chars) {
  UNICODE_STRING first;
  first.Buffer = const_cast<WCHAR*>(a);
  first.Length = first.MaximumLength = static_cast<USHORT>(chars * sizeof(WCHAR));
  UNICODE_STRING second = first;
  second.Buffer = const_cast<WCHAR*>(b);
  return RtlEqualUnicodeString(&first, &second, TRUE) != FALSE;
}

// True when `final` is `parent`, a backslash and `name`, compared without case as the file
// system compares names (a drive's root already ends in its backslash). Always true where final
// paths cannot be asked for.
bool IsPlaceOf(const FinalPath& final, const FinalPath& parent, const WideName& name) {
  if (!HaveFinalPaths()) return true;
  if (parent.length == 0) return false;
  const bool rootOfDrive = parent.text[parent.length - 1] == L'\\';
  const DWORD nameChars = name.bytes / sizeof(WCHAR);
  if (final.length != parent.length + (rootOfDrive ? 0 : 1) + nameChars) return false;
  if (!EqualNames(final.text, parent.text, parent.length)) return false;
  DWORD at = parent.length;
  if (!rootOfDrive && final.text[at++] != L'\\') return false;
  return EqualNames(final.text + at, name.text, nameChars);
}

// The file system's number for the file or directory open in `handle` (FileInternalInformation).
bool GetFileId(HANDLE handle, LARGE_INTEGER& id) {
  IO_STATUS_BLOCK io;
  return NtQueryInformationFile(handle, &io, &id, sizeof id,
                                static_cast<FILE_INFORMATION_CLASS>(INTERNAL_INFORMATION)) ==
         STATUS_OK;
}

// What the handle is: its attributes and reparse tag.
bool GetAttributes(HANDLE handle, DWORD& attributes, DWORD& reparseTag) {
  struct {
    ULONG FileAttributes;
    ULONG ReparseTag;
  } tag;
  IO_STATUS_BLOCK io;
  if (NtQueryInformationFile(handle, &io, &tag, sizeof tag,
                             static_cast<FILE_INFORMATION_CLASS>(ATTRIBUTE_TAG_INFORMATION)) !=
      STATUS_OK) {
    return false;
  }
  attributes = tag.FileAttributes;
  reparseTag = tag.ReparseTag;
  return true;
}

// What an opened entry must be for the operation at hand.
enum class Expect : uint8_t {
  kDirectory,  // a directory, no link
  kFile,       // a plain file, no link
  kItself,     // anything, a link included (to be removed or renamed as itself)
};

// True when the handle is of the kind that is expected: no link, and a directory or a plain file
// as asked; anything for kItself.
bool GetAttributesOf(HANDLE handle, Expect expect) {
  if (expect == Expect::kItself) return true;  // nothing to ask
  DWORD attributes = 0;
  DWORD reparseTag = 0;
  if (!GetAttributes(handle, attributes, reparseTag)) return false;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || reparseTag != 0;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (expect == Expect::kDirectory) return !link && directory;
  if (expect == Expect::kFile) return !link && !directory;
  return true;
}

// The check of a handle opened to `name` in the directory whose final path is `parent`: the kind
// that is expected, and the entry's own place. `final` receives the entry's final path.
bool Check(HANDLE handle, Expect expect, const FinalPath& parent, const WideName& name,
           FinalPath& final) {
  return GetAttributesOf(handle, expect) && GetFinal(handle, final) &&
         IsPlaceOf(final, parent, name);
}

// True when the file has no other name than the one it was opened by (FileStandardInformation):
// a hard link planted under a name to be replaced is a file of elsewhere too, and emptying and
// writing it would write the other place.
bool HasOneName(HANDLE handle) {
  struct {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
  } standard;
  IO_STATUS_BLOCK io;
  return NtQueryInformationFile(handle, &io, &standard, sizeof standard,
                                static_cast<FILE_INFORMATION_CLASS>(STANDARD_INFORMATION)) ==
             STATUS_OK &&
         standard.NumberOfLinks == 1;
}

// Marks the entry open in `handle` for deletion. Where the system has it (Windows 10 1607 and
// later, on NTFS), with POSIX semantics: the name goes at once, even while another program (a
// virus scanner looking at a file just written) still has the file open, so that the directory
// that held it can be removed right after; a plain disposition would leave the name until that
// program closes its handle, and the directory with it. Elsewhere (older systems, other file
// systems, Wine 8: STATUS_NOT_IMPLEMENTED) the plain disposition, asked for from then on.
bool posixDeletion = true;

bool SetDisposition(HANDLE handle) {
  IO_STATUS_BLOCK io;
  if (posixDeletion) {
    ULONG flags = FILE_DISPOSITION_DELETE_FLAG | FILE_DISPOSITION_POSIX_SEMANTICS_FLAG;
    // The class is past the end of mingw-w64's FILE_INFORMATION_CLASS: asked for as the number
    // it is, which is how the class is passed anyway.
    using SetInformationByNumber = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    const auto setInformation = reinterpret_cast<SetInformationByNumber>(
        reinterpret_cast<void (*)()>(&NtSetInformationFile));
    const NTSTATUS status =
        setInformation(handle, &io, &flags, sizeof flags, DISPOSITION_INFORMATION_EX);
    if (status == STATUS_OK || status == DELETE_PENDING) return true;
    if (status != NOT_IMPLEMENTED && status != INVALID_INFO_CLASS && status != INVALID_PARAMETER &&
        status != NOT_SUPPORTED) {
      return false;  // refused for itself (read-only, not empty, in use)
    }
    posixDeletion = false;
  }
  struct {
    BOOLEAN DeleteFile;
  } disposition = {TRUE};
  const NTSTATUS status =
      NtSetInformationFile(handle, &io, &disposition, sizeof disposition,
                           static_cast<FILE_INFORMATION_CLASS>(DISPOSITION_INFORMATION));
  return status == STATUS_OK || status == DELETE_PENDING;
}

// The listing's buffer: many entries a call (FileIdBothDirectoryInformation), each name in the
// ANSI code page in a buffer of its own; a name of 255 characters may take two bytes each.
constexpr ULONG LISTING_BUFFER_SIZE = 64 * 1024;
constexpr size_t LISTED_NAME_SIZE = 2 * MAX_NAME_CHARS + 1;

struct ListedEntry {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  CCHAR ShortNameLength;
  WCHAR ShortName[12];
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};

// A listed name in the ANSI code page, exactly: false when some character has no form there (the
// name then cannot be opened by its ANSI form) or it does not fit.
bool ToAnsi(const WCHAR* name, ULONG bytes, char* out) {
  const int chars = static_cast<int>(bytes / sizeof(WCHAR));
  const bool utf8 = GetACP() == CP_UTF8;  // takes no default character: invalid ones fail
  BOOL defaulted = FALSE;
  const int length =
      WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, name, chars,
                          out, int(LISTED_NAME_SIZE - 1), nullptr, utf8 ? nullptr : &defaulted);
  out[length > 0 ? length : 0] = '\0';
  return length > 0 && !defaulted;
}

}  // namespace

struct Directory::State {
  HANDLE handle = nullptr;
  // The directory that holds it (a handle of its own) and its name there, to remove it by.
  HANDLE parent = nullptr;
  WideName name;
  FinalPath final;  // where the directory is, worked out once when it was opened
  // The listing: the buffer (made when first listed), the next entry in it, and what to ask for
  // next.
  unsigned char* listing = nullptr;
  ULONG next = 0;
  bool filled = false;   // the buffer holds entries from `next` on
  bool restart = false;  // the next request starts again from the first entry
  bool ended = false;
  char listedName[LISTED_NAME_SIZE];
};

namespace {

// Holds `handle`, an opened and checked directory with the final path `final`, named `name` in
// the directory `parent`, in `state`. Takes both handles over, and closes them on failure.
bool Hold(Directory::State*& state, HANDLE handle, HANDLE parent, const WideName& name,
          const FinalPath& final) {
  state = new (std::nothrow) Directory::State;
  if (state == nullptr) {
    CloseHandle(handle);
    CloseHandle(parent);
    return false;
  }
  state->handle = handle;
  state->parent = parent;
  state->name = name;
  state->final = final;
  return true;
}

// Opens the directory that holds the entry at `path` (following links: it is where the caller
// said the entry is), and finds the entry's name. False when `path` has no parent, ends in a
// separator, or its parent cannot be opened.
bool OpenParentOf(const char* path, HANDLE& parent, FinalPath& parentFinal, WideName& name) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') last = p;
  }
  const char* base = last == nullptr ? path : last + 1;
  if (!ToWide(base, name)) return false;
  PathBuffer parentPath;
  if (last == nullptr) {
    parentPath.Append(".");
  } else {
    // A drive's root keeps its backslash ("C:\"), and so does the root of the current drive.
    const size_t length = size_t(last - path);
    const bool keepSeparator = length == 0 || (length == 2 && path[1] == ':');
    if (!parentPath.Append(path, keepSeparator ? length + 1 : length)) return false;
  }
  parent = CreateFileA(parentPath.Text(), PARENT_ACCESS, PASSING_SHARING, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (parent == INVALID_HANDLE_VALUE) return false;
  if (!GetFinal(parent, parentFinal)) {
    CloseHandle(parent);
    return false;
  }
  return true;
}

// Opens or creates, as `disposition` says, the directory `name` in `parent`, checked, held in
// `state` with `keptParent` (a handle to `parent` that the state takes over, closed on failure).
// The NT status of the opening in `status` (STATUS_OK when it was opened but failed its check).
bool OpenDirectory(HANDLE parent, HANDLE keptParent, const FinalPath& parentFinal,
                   const WideName& name, ULONG disposition, PSECURITY_DESCRIPTOR security,
                   Directory::State*& state, NTSTATUS& status) {
  HANDLE handle;
  status = OpenRelative(parent, name, DIRECTORY_ACCESS, HELD_SHARING, disposition,
                        FILE_DIRECTORY_FILE, security, handle);
  FinalPath final;
  if (status != STATUS_OK || !Check(handle, Expect::kDirectory, parentFinal, name, final)) {
    if (handle != nullptr) CloseHandle(handle);
    CloseHandle(keptParent);
    return false;
  }
  return Hold(state, handle, keptParent, name, final);
}

// A handle of its own to the directory held in `state`, for a child to be removed through.
HANDLE KeepParent(const Directory::State* state) {
  HANDLE kept = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), state->handle, GetCurrentProcess(), &kept,
                       PARENT_ACCESS, FALSE, 0)) {
    return nullptr;
  }
  return kept;
}

// The security of a directory closed to others: a protected DACL (nothing inherited from the
// folder it is made in) that gives SYSTEM and the Administrators full control and the user who
// runs the process read and execute, each inherited by everything made inside.
struct ProtectedSecurity {
  SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) unsigned char acl[256];
  alignas(DWORD) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
};

// S-1-5-18 (SYSTEM) and S-1-5-32-544 (Administrators), written out.
struct WellKnownSid {
  BYTE revision;
  BYTE subAuthorityCount;
  BYTE authority[6];
  DWORD subAuthority[2];
};
const WellKnownSid SYSTEM_SID = {1, 1, {0, 0, 0, 0, 0, 5}, {18, 0}};
const WellKnownSid ADMINISTRATORS_SID = {1, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};

bool MakeProtectedSecurity(ProtectedSecurity& security) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  const bool gotUser =
      GetTokenInformation(token, TokenUser, security.user, sizeof security.user, &size) != FALSE;
  CloseHandle(token);
  if (!gotUser) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(security.user)->User.Sid;
  PSID system = const_cast<WellKnownSid*>(&SYSTEM_SID);
  PSID administrators = const_cast<WellKnownSid*>(&ADMINISTRATORS_SID);
  PACL acl = reinterpret_cast<PACL>(security.acl);
  constexpr DWORD INHERITED = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return InitializeAcl(acl, sizeof security.acl, ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, INHERITED, FILE_ALL_ACCESS, system) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, INHERITED, FILE_ALL_ACCESS, administrators) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, INHERITED,
                               FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, user) &&
         InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&security.descriptor, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&security.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

}  // namespace

void SetCreateRootSecurityHook(CreateRootSecurityHook hook) {
  createRootSecurityHook = hook;
}

bool IsProcessElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // Before Windows Vista there is no such class: not elevated.
  const bool asked =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
  CloseHandle(token);
  return asked && elevation.TokenIsElevated != 0;
}

bool Directory::IsOpen() const {
  return state_ != nullptr;
}

// The same file number on the same volume (GetFileInformationByHandle gives both).
bool Directory::IsSameDirectory(const Directory& other) const {
  if (state_ == nullptr || other.state_ == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION mine;
  BY_HANDLE_FILE_INFORMATION theirs;
  return GetFileInformationByHandle(state_->handle, &mine) &&
         GetFileInformationByHandle(other.state_->handle, &theirs) &&
         mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
}

void Directory::Close() {
  if (state_ == nullptr) return;
  if (state_->handle != nullptr) CloseHandle(state_->handle);
  if (state_->parent != nullptr) CloseHandle(state_->parent);
  delete[] state_->listing;
  delete state_;
  state_ = nullptr;
  pathLength_ = 0;
}

// A root is opened relative to the folder that holds it, like every other directory: its final
// path is that folder's final path and its name. The folder itself is reached by its path, with
// whatever links and short names stand on the way.
bool Directory::OpenRoot(const char* path) {
  Close();
  if (path == nullptr || std::strlen(path) > MAX_LISTABLE_PATH_LENGTH) return false;
  HANDLE parent;
  FinalPath parentFinal;
  WideName name;
  if (!OpenParentOf(path, parent, parentFinal, name)) return false;
  NTSTATUS status;
  if (!OpenDirectory(parent, parent, parentFinal, name, FILE_OPEN, nullptr, state_, status)) {
    return false;
  }
  pathLength_ = std::strlen(path);
  return true;
}

// The directory is made by the call that opens it (FILE_CREATE), so the handle is of the
// directory this call made, and its security is set as it is made.
CreateResult Directory::CreateRoot(const char* path, DirectoryAccess access) {
  Close();
  if (path == nullptr || std::strlen(path) > MAX_LISTABLE_PATH_LENGTH) return CreateResult::kFailed;
  ProtectedSecurity security;
  if (access == DirectoryAccess::kProtected && !MakeProtectedSecurity(security)) {
    return CreateResult::kFailed;
  }
  HANDLE parent;
  FinalPath parentFinal;
  WideName name;
  if (!OpenParentOf(path, parent, parentFinal, name)) return CreateResult::kFailed;
  PSECURITY_DESCRIPTOR descriptor =
      access == DirectoryAccess::kProtected ? &security.descriptor : nullptr;
  if (createRootSecurityHook != nullptr) createRootSecurityHook(descriptor);
  NTSTATUS status;
  const bool created =
      OpenDirectory(parent, parent, parentFinal, name, FILE_CREATE, descriptor, state_, status);
  if (created) {
    pathLength_ = std::strlen(path);
    return CreateResult::kCreated;
  }
  // Made, but what the handle leads to is not the name asked for (a program swapped it for a
  // link as it was made): taken.
  return status == NAME_COLLISION || status == STATUS_OK ? CreateResult::kExists
                                                         : CreateResult::kFailed;
}

namespace {

// Opens or creates (FILE_OPEN, FILE_CREATE) the subdirectory `name` of the directory held in
// `state` (whose path shows `pathLength` bytes) into a child's state and path length; the child
// keeps a handle of its own to this directory, to be removed through.
CreateResult ChildDirectory(Directory::State* state, size_t pathLength, const char* name,
                            ULONG disposition, Directory::State*& child, size_t& childLength) {
  WideName wide;
  if (state == nullptr || !ToWide(name, wide)) return CreateResult::kFailed;
  HANDLE kept = KeepParent(state);
  if (kept == nullptr) return CreateResult::kFailed;
  NTSTATUS status;
  if (!OpenDirectory(state->handle, kept, state->final, wide, disposition, nullptr, child,
                     status)) {
    return status == NAME_COLLISION ? CreateResult::kExists : CreateResult::kFailed;
  }
  childLength = pathLength + 1 + std::strlen(name);
  return CreateResult::kCreated;
}

}  // namespace

CreateResult Directory::CreateDirectoryIn(const char* name, Directory& child) {
  child.Close();
  return ChildDirectory(state_, pathLength_, name, FILE_CREATE, child.state_, child.pathLength_);
}

bool Directory::OpenDirectoryIn(const char* name, Directory& child) {
  child.Close();
  return ChildDirectory(state_, pathLength_, name, FILE_OPEN, child.state_, child.pathLength_) ==
         CreateResult::kCreated;
}

// A new file is made with FILE_CREATE, which never follows a link and never truncates: Wine
// carries out an emptying by truncating, and on ext4 a file truncated and then written is forced
// to disk when it is closed and freed block by block when it is deleted (about 0.5 ms each way a
// file). Only an existing plain file, once checked, is emptied.
CreateResult Directory::CreateFileIn(const char* name, FileCreation creation, File& file) {
  file.Close();
  WideName wide;
  if (state_ == nullptr || !ToWide(name, wide)) return CreateResult::kFailed;
  HANDLE handle;
  // A staged file is shared as a file opened to be checked is (for deletion too, since it is
  // removed through its handle), so that opening it again, to replace or to remove it, works
  // beside the handle that holds it.
  ACCESS_MASK access = GENERIC_WRITE;
  ULONG sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  ULONG options = FILE_NON_DIRECTORY_FILE;
  if (creation == FileCreation::kStaged) {
    access |= GENERIC_READ | DELETE;
    sharing = PASSING_SHARING;
    options |= FILE_DELETE_ON_CLOSE;
  }
  NTSTATUS status =
      OpenRelative(state_->handle, wide, access, sharing, FILE_CREATE, options, nullptr, handle);
  if (status == STATUS_OK) {
    file.handle_ = reinterpret_cast<intptr_t>(handle);
    return CreateResult::kCreated;
  }
  if (status != NAME_COLLISION) return CreateResult::kFailed;
  if (creation != FileCreation::kReplace) return CreateResult::kExists;
  status = OpenRelative(state_->handle, wide, GENERIC_WRITE | FILE_READ_ATTRIBUTES, PASSING_SHARING,
                        FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, handle);
  if (status == FILE_IS_A_DIRECTORY) return CreateResult::kExists;
  if (status != STATUS_OK) return CreateResult::kFailed;
  FinalPath final;
  if (!Check(handle, Expect::kFile, state_->final, wide, final) || !HasOneName(handle)) {
    CloseHandle(handle);
    return CreateResult::kExists;
  }
  if (!SetEndOfFile(handle)) {
    CloseHandle(handle);
    return CreateResult::kFailed;
  }
  file.handle_ = reinterpret_cast<intptr_t>(handle);
  return CreateResult::kCreated;
}

bool Directory::IdOf(const File& file, uint64_t& id) {
  LARGE_INTEGER number;
  id = GetFileId(reinterpret_cast<HANDLE>(file.handle_), number) ? uint64_t(number.QuadPart) : 0;
  return id != 0;
}

bool Directory::OpenFileIn(const char* name, File& file, bool deletable) {
  file.Close();
  WideName wide;
  if (state_ == nullptr || !ToWide(name, wide)) return false;
  HANDLE handle;
  // Shared as the standard library's streams share a file, and for deletion too: another may
  // rename or remove it meanwhile, and RemoveOpenedFile still removes only what was read.
  const ACCESS_MASK access = GENERIC_READ | (deletable ? DELETE : 0);
  if (OpenRelative(state_->handle, wide, access, PASSING_SHARING, FILE_OPEN,
                   FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, nullptr, handle) != STATUS_OK) {
    return false;
  }
  FinalPath final;
  if (!Check(handle, Expect::kFile, state_->final, wide, final)) {
    CloseHandle(handle);
    return false;
  }
  file.handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

// On Windows a link opened as itself has its own place for final path, and goes itself. Under
// Wine the handle of a link its host made is the target's, elsewhere: the link stays.
bool Directory::RemoveIn(const char* name) {
  WideName wide;
  if (state_ == nullptr || !ToWide(name, wide)) return false;
  HANDLE handle;
  const NTSTATUS status = OpenRelative(state_->handle, wide, DELETE | FILE_READ_ATTRIBUTES,
                                       PASSING_SHARING, FILE_OPEN, 0, nullptr, handle);
  if (status == DELETE_PENDING) return true;  // going already
  if (status != STATUS_OK) return false;
  FinalPath final;
  const bool removed =
      Check(handle, Expect::kItself, state_->final, wide, final) && SetDisposition(handle);
  CloseHandle(handle);
  return removed;
}

bool Directory::RemoveOpenedFile(const char* /*name*/, File& file) {
  const bool removed =
      state_ != nullptr && file.IsOpen() && SetDisposition(reinterpret_cast<HANDLE>(file.handle_));
  file.Close();
  return removed;
}

bool Directory::RenameIn(const char* from, const char* to, uint32_t& error) {
  WideName source;
  WideName target;
  if (state_ == nullptr || !ToWide(from, source) || !ToWide(to, target)) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  HANDLE handle;
  NTSTATUS status = OpenRelative(state_->handle, source, DELETE | FILE_READ_ATTRIBUTES,
                                 PASSING_SHARING, FILE_OPEN, 0, nullptr, handle);
  if (status != STATUS_OK) {
    error = RtlNtStatusToDosError(status);
    return false;
  }
  FinalPath final;
  if (!Check(handle, Expect::kItself, state_->final, source, final)) {
    CloseHandle(handle);
    error = ERROR_CANT_ACCESS_FILE;
    return false;
  }
  struct {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[MAX_NAME_CHARS + 1];
  } rename;
  rename.ReplaceIfExists = FALSE;
  rename.RootDirectory = state_->handle;
  rename.FileNameLength = target.bytes;
  std::memcpy(rename.FileName, target.text, target.bytes);
  IO_STATUS_BLOCK io;
  status = NtSetInformationFile(handle, &io, &rename, sizeof rename,
                                static_cast<FILE_INFORMATION_CLASS>(RENAME_INFORMATION));
  CloseHandle(handle);
  if (status != STATUS_OK) {
    error = RtlNtStatusToDosError(status);
    return false;
  }
  return true;
}

// The held handle is closed first (it shares no deletion, not even with this process), and the
// directory opened again in its parent to be deleted: it must be the very directory that was
// held (the same file number, the same place), not one that took its name in between.
bool Directory::RemoveSelf() {
  State* state = state_;
  if (state == nullptr) return false;
  LARGE_INTEGER id;
  bool removed = GetFileId(state->handle, id);
  CloseHandle(state->handle);
  state->handle = nullptr;
  HANDLE handle = nullptr;
  if (removed) {
    removed =
        OpenRelative(state->parent, state->name, DELETE | FILE_READ_ATTRIBUTES, PASSING_SHARING,
                     FILE_OPEN, FILE_DIRECTORY_FILE, nullptr, handle) == STATUS_OK;
  }
  if (removed) {
    LARGE_INTEGER again;
    FinalPath final;
    removed = GetFileId(handle, again) && again.QuadPart == id.QuadPart &&
              GetAttributesOf(handle, Expect::kDirectory) && GetFinal(handle, final) &&
              final.length == state->final.length &&
              EqualNames(final.text, state->final.text, final.length) && SetDisposition(handle);
  }
  if (handle != nullptr) CloseHandle(handle);
  Close();
  return removed;
}

void Directory::RestartEntries() {
  if (state_ == nullptr) return;
  state_->filled = false;
  state_->ended = false;
  state_->restart = true;
}

bool Directory::NextEntry(DirectoryEntry& entry) {
  State* state = state_;
  if (state == nullptr || state->ended) return false;
  if (state->listing == nullptr) {
    state->listing = new (std::nothrow) unsigned char[LISTING_BUFFER_SIZE];
    if (state->listing == nullptr) return false;
  }
  for (;;) {
    if (!state->filled) {
      IO_STATUS_BLOCK io;
      const NTSTATUS status = NtQueryDirectoryFile(
          state->handle, nullptr, nullptr, nullptr, &io, state->listing, LISTING_BUFFER_SIZE,
          ID_BOTH_DIRECTORY_INFORMATION, FALSE, nullptr, state->restart ? TRUE : FALSE);
      state->restart = false;
      if (status != STATUS_OK) {  // no more files, or a listing that fails: the end either way
        state->ended = true;
        return false;
      }
      state->filled = true;
      state->next = 0;
    }
    const ListedEntry* listed = reinterpret_cast<const ListedEntry*>(state->listing + state->next);
    if (listed->NextEntryOffset == 0) {
      state->filled = false;
    } else {
      state->next += listed->NextEntryOffset;
    }
    const WCHAR* name = listed->FileName;
    const ULONG bytes = listed->FileNameLength;
    if ((bytes == 2 && name[0] == L'.') || (bytes == 4 && name[0] == L'.' && name[1] == L'.')) {
      continue;
    }
    const ULONG attributes = listed->FileAttributes;
    if (!ToAnsi(name, bytes, state->listedName)) {
      entry.kind = EntryKind::kOther;  // no name the ANSI functions could open it by
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      entry.kind = EntryKind::kLink;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = EntryKind::kDirectory;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      entry.kind = EntryKind::kOther;
    } else {
      entry.kind = EntryKind::kFile;
    }
    entry.name = state->listedName;
    entry.id = uint64_t(listed->FileId.QuadPart);
    return true;
  }
}

}  // namespace platform
}  // namespace zorva
