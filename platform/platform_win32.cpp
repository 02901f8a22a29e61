// The platform layer on Win32: the narrow ("A") functions of kernel32.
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

void WaitForProcess(ProcessHandle process) {
  if (process == NO_PROCESS) return;
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

struct DirectoryListing::State {
  HANDLE search = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA entry;
};

DirectoryListing::~DirectoryListing() {
  if (state_ != nullptr && state_->search != INVALID_HANDLE_VALUE) FindClose(state_->search);
  delete state_;
}

bool DirectoryListing::Open(const char* directory) {
  if (state_ == nullptr) state_ = new (std::nothrow) State;
  if (state_ == nullptr) return false;
  if (state_->search != INVALID_HANDLE_VALUE) {
    FindClose(state_->search);
    state_->search = INVALID_HANDLE_VALUE;
  }
  PathBuffer pattern;
  if (!pattern.Append(directory) || !pattern.AppendEntry("*.*")) return false;
  HANDLE search = FindFirstFileA(pattern.Text(), &state_->entry);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) return false;
  state_->search = search;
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

}  // namespace platform
}  // namespace zorva
