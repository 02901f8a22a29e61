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

bool PathIsTaken(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

uint32_t LastSystemError() {
  return GetLastError();
}

bool RemoveFile(const char* path) {
  return DeleteFileA(path) != FALSE;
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

bool File::OpenToReadHeld(const char* path) {
  Close();
  // FILE_SHARE_READ alone: no one may open it to write or to delete (nor rename it) meanwhile.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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

}  // namespace platform
}  // namespace zorva
