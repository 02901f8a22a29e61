// The platform layer on Win32: the narrow ("A") functions of kernel32.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <new>

#include "platform/bounded_string.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace zorva {
namespace platform {

uint32_t GetModulePath(char* buffer, uint32_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  const DWORD length = GetModuleFileNameA(nullptr, buffer, size);
  // A path that fills the whole buffer was cut short (and older systems leave it without a
  // terminator): it is no path at all.
  if (length == 0 || length >= size) {
    buffer[0] = '\0';
    return 0;
  }
  return length;
}

uint32_t GetTempFolder(uint32_t size, char* buffer) {
  return GetTempPathA(size, buffer);
}

uint32_t GetPathAttributes(const char* path) {
  return GetFileAttributesA(path);
}

MakeDirectoryResult MakeDirectory(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return MakeDirectoryResult::kCreated;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return MakeDirectoryResult::kAlreadyExists;
  }
  return MakeDirectoryResult::kFailed;
}

bool RemoveFile(const char* path) {
  return DeleteFileA(path) != FALSE;
}

bool RemoveEmptyDirectory(const char* path) {
  return RemoveDirectoryA(path) != FALSE;
}

int CreateNewFile(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS      ? EEXIST
            : error == ERROR_ACCESS_DENIED  ? EACCES
            : error == ERROR_PATH_NOT_FOUND ? ENOENT
                                            : EIO;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

bool MoveReplacing(const char* from, const char* to, uint32_t& error) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  error = GetLastError();
  return false;
}

// The share mode and attributes that the C runtime's fopen gives a file.
constexpr DWORD SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool File::OpenToRead(const char* path) {
  Close();
  HANDLE file = CreateFileA(path, GENERIC_READ, SHARE_READ_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = reinterpret_cast<intptr_t>(file);
  return IsOpen();
}

bool File::CreateToWrite(const char* path) {
  Close();
  // A free name is created as a new file rather than with CREATE_ALWAYS: Wine carries out
  // CREATE_ALWAYS by truncating the file, even a new one, and on ext4 a file truncated and then
  // written is forced to disk when it is closed, and its blocks freed one by one when it is
  // deleted (about 0.5 ms each way a file). A new file stays in the page cache, and the staging
  // and install files are all deleted again within the run. An existing file, or any other
  // failure, takes the CREATE_ALWAYS path, which empties or refuses as fopen's "wb" does.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, SHARE_READ_WRITE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    file = CreateFileA(path, GENERIC_WRITE, SHARE_READ_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return IsOpen();
}

int32_t File::Read(void* buffer, uint32_t size) {
  DWORD got = 0;
  if (!IsOpen() || !ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, size, &got, nullptr)) {
    return -1;
  }
  return static_cast<int32_t>(got);
}

bool File::Write(const void* data, uint32_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!IsOpen() || !WriteFile(reinterpret_cast<HANDLE>(handle_), next, size, &written, nullptr) ||
        written == 0) {
      return false;
    }
    next += written;
    size -= written;
  }
  return true;
}

bool File::Seek(uint32_t position) {
  return IsOpen() && SetFilePointer(reinterpret_cast<HANDLE>(handle_), static_cast<LONG>(position),
                                    nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool File::Close() {
  if (!IsOpen()) return false;
  const bool closed = CloseHandle(reinterpret_cast<HANDLE>(handle_)) != FALSE;
  handle_ = NO_FILE;
  return closed;
}

void WaitForProcess(ProcessHandle process) {
  if (process == NO_PROCESS) return;
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

namespace {

// What a handle to a file or directory can tell and do, from Windows Vista on; looked up once,
// so that the program still starts where they are missing.
using GetFinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
using SetFileInformationFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
constexpr int FILE_DISPOSITION_INFO_CLASS = 4;  // FileDispositionInfo
GetFinalPathFunction getFinalPath = nullptr;
SetFileInformationFunction setFileInformation = nullptr;
bool lookedUp = false;

bool HaveHandleFunctions() {
  if (!lookedUp) {
    lookedUp = true;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr) {
      getFinalPath = reinterpret_cast<GetFinalPathFunction>(
          reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetFinalPathNameByHandleA")));
      setFileInformation = reinterpret_cast<SetFileInformationFunction>(
          reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetFileInformationByHandle")));
    }
  }
  return getFinalPath != nullptr && setFileInformation != nullptr;
}

// A final path ("\\?\C:\...") has room for a whole path buffer and its prefix; one that needs
// more is no path of ours.
using FinalPath = BoundedString<2 * PATH_BUFFER_SIZE>;

// Opens the entry at `path` itself: a link is opened as the link, not as what it points to.
HANDLE OpenItself(const char* path, DWORD access) {
  return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// Where the open entry really is, with every link on the way resolved.
bool GetFinal(HANDLE handle, FinalPath& final) {
  char text[2 * PATH_BUFFER_SIZE];
  const DWORD length = getFinalPath(handle, text, sizeof text, 0);
  final.Clear();
  return length > 0 && length < sizeof text && final.Append(text, length);
}

bool FinalPathOf(const char* path, FinalPath& final) {
  HANDLE handle = OpenItself(path, 0);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFinal(handle, final);
  CloseHandle(handle);
  return ok;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// True when `final` is `directoryFinal`, a backslash and `name`, letters compared without case.
bool IsPlaceOf(const FinalPath& final, const FinalPath& directoryFinal, const char* name) {
  FinalPath expected = directoryFinal;
  if (expected.Empty()) return false;
  if (expected.Text()[expected.Length() - 1] != '\\' && !expected.Append('\\')) return false;
  if (!expected.Append(name) || expected.Length() != final.Length()) return false;
  for (size_t i = 0; i < final.Length(); ++i) {
    if (Lower(final.Text()[i]) != Lower(expected.Text()[i])) return false;
  }
  return true;
}

// Removes the entry `name` at `path` in the directory whose final path is `directoryFinal`,
// through a handle to the entry itself, and only when that handle's final path is the entry's
// own place. On Windows a link is opened as the link, whose place that is, and removing it
// leaves its target alone. Wine resolves links that its host made on every call, even on
// DeleteFileA and RemoveDirectoryA, which would remove the target; there the handle's final
// path is the target's, and the link stays.
bool RemoveThroughHandle(const char* path, const FinalPath& directoryFinal, const char* name) {
  HANDLE handle = OpenItself(path, DELETE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FinalPath final;
  bool removed = false;
  if (GetFinal(handle, final) && IsPlaceOf(final, directoryFinal, name)) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    removed = setFileInformation(handle, FILE_DISPOSITION_INFO_CLASS, &disposition,
                                 sizeof disposition) != FALSE;
  }
  CloseHandle(handle);
  return removed;
}

// Without the handle functions: the entry by its path, as Windows before Vista removes a link
// (junctions) itself.
bool RemoveByPath(const char* path, DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryA(path)
                                                       : DeleteFileA(path)) != FALSE;
}

}  // namespace

bool IsLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RemoveEntryItself(const char* path) {
  if (!HaveHandleFunctions()) return RemoveByPath(path, GetFileAttributesA(path));
  const char* name = path;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  if (name == path || *name == 0) return false;
  PathBuffer directory;
  // The directory of a drive's root entry keeps its backslash ("C:\").
  const size_t directoryLength = size_t(name - path) - 1;
  if (!directory.Append(path, directoryLength == 2 && path[1] == ':' ? 3 : directoryLength)) {
    return false;
  }
  FinalPath directoryFinal;
  return FinalPathOf(directory.Text(), directoryFinal) &&
         RemoveThroughHandle(path, directoryFinal, name);
}

struct DirectoryListing::State {
  HANDLE search = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA entry;
  PathBuffer path;
  // The listed directory's final path, worked out when an entry is first removed or entered.
  FinalPath final;
  bool finalKnown = false;
};

namespace {

const FinalPath& DirectoryFinal(DirectoryListing::State& state) {
  if (!state.finalKnown) {
    state.finalKnown = true;
    if (!FinalPathOf(state.path.Text(), state.final)) state.final.Clear();
  }
  return state.final;
}

}  // namespace

DirectoryListing::~DirectoryListing() {
  if (state_ != nullptr && state_->search != INVALID_HANDLE_VALUE) FindClose(state_->search);
  delete state_;
}

bool DirectoryListing::Open(const char* directory) {
  // A link is never listed into: the listing would be of what it points to.
  if (platform::IsLink(directory)) return false;
  PathBuffer pattern;
  if (!pattern.Append(directory) || !pattern.AppendEntry("*.*")) return false;
  WIN32_FIND_DATAA first;
  HANDLE search = FindFirstFileA(pattern.Text(), &first);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) return false;
  if (!Start(reinterpret_cast<intptr_t>(search), directory)) return false;
  state_->entry = first;
  return true;
}

bool DirectoryListing::OpenEntry(const DirectoryListing& parent) {
  State* from = parent.state_;
  if (from == nullptr || from->search == INVALID_HANDLE_VALUE || !parent.IsDirectory() ||
      parent.IsLink()) {
    return false;
  }
  PathBuffer path;
  if (!path.Append(from->path.Text()) || !path.AppendEntry(from->entry.cFileName)) return false;
  // The directory must still stand where the parent's listing found it, and be no link.
  if (HaveHandleFunctions()) {
    FinalPath final;
    if (!FinalPathOf(path.Text(), final) ||
        !IsPlaceOf(final, DirectoryFinal(*from), from->entry.cFileName)) {
      return false;
    }
  }
  return Open(path.Text());
}

bool DirectoryListing::Start(intptr_t listing, const char* path) {
  HANDLE search = reinterpret_cast<HANDLE>(listing);
  if (state_ == nullptr) state_ = new (std::nothrow) State;
  if (state_ == nullptr) {
    FindClose(search);
    return false;
  }
  if (state_->search != INVALID_HANDLE_VALUE) FindClose(state_->search);
  state_->search = search;
  state_->path.Clear();
  state_->path.Append(path);  // fits: the pattern was composed from it
  state_->final.Clear();
  state_->finalKnown = false;
  return true;
}

bool DirectoryListing::Next() {
  if (state_ == nullptr || state_->search == INVALID_HANDLE_VALUE) return false;
  if (FindNextFileA(state_->search, &state_->entry)) return true;
  FindClose(state_->search);
  state_->search = INVALID_HANDLE_VALUE;
  return false;
}

const char* DirectoryListing::Name() const {
  if (state_ == nullptr || state_->search == INVALID_HANDLE_VALUE) return "";
  return state_->entry.cFileName;
}

bool DirectoryListing::IsDirectory() const {
  if (state_ == nullptr || state_->search == INVALID_HANDLE_VALUE) return false;
  return (state_->entry.dwFileAttributes & ATTRIBUTE_DIRECTORY) != 0;
}

bool DirectoryListing::IsLink() const {
  if (state_ == nullptr || state_->search == INVALID_HANDLE_VALUE) return false;
  return (state_->entry.dwFileAttributes & ATTRIBUTE_REPARSE_POINT) != 0;
}

bool DirectoryListing::RemoveEntry() {
  if (state_ == nullptr || state_->search == INVALID_HANDLE_VALUE) return false;
  PathBuffer path;
  if (!path.Append(state_->path.Text()) || !path.AppendEntry(state_->entry.cFileName)) {
    return false;
  }
  if (!HaveHandleFunctions()) return RemoveByPath(path.Text(), state_->entry.dwFileAttributes);
  return RemoveThroughHandle(path.Text(), DirectoryFinal(*state_), state_->entry.cFileName);
}

}  // namespace platform
}  // namespace zorva
