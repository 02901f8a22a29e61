#include <cstring>

#include "platform/case_fold.h"
#include "platform/host_process.h"
#include "platform/win32_api.h"
// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace zorva {
namespace platform {
namespace {

// Room for a program's full path: a temporary folder's long path and the install folder in it.
constexpr DWORD PATH_ROOM = 4096;

const char* FinalComponent(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

bool SameName(const char* a, const char* b, const uint8_t fold[CASE_FOLD_SIZE]) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (fold[uint8_t(*a)] != fold[uint8_t(*b)]) return false;
  }
  return *a == *b;
}

// `path` with every short component replaced by its long name, in `buffer`; the path as given
// when the system cannot tell (it names nothing that exists, or is too long).
void LongForm(const char* path, char (&buffer)[PATH_ROOM]) {
  const DWORD length = GetLongPathNameA(path, buffer, PATH_ROOM);
  if (length == 0 || length >= PATH_ROOM) {
    std::strncpy(buffer, path, PATH_ROOM - 1);
    buffer[PATH_ROOM - 1] = '\0';
  }
}

}  // namespace

WatchedProcess::~WatchedProcess() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool WatchedProcess::Start(const char* programPath, uint32_t& error) {
  error = ERROR_BUSY;
  if (handle_ != nullptr) return false;
  // CreateProcessA may write into the command line, so it gets a buffer of its own.
  char commandLine[PATH_ROOM + 2];
  const size_t length = std::strlen(programPath);
  error = ERROR_FILENAME_EXCED_RANGE;
  if (length >= PATH_ROOM) return false;
  commandLine[0] = '"';
  std::memcpy(commandLine + 1, programPath, length);
  commandLine[length + 1] = '"';
  commandLine[length + 2] = '\0';
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  if (!CreateProcessA(programPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    error = GetLastError();
    return false;
  }
  CloseHandle(process.hThread);
  handle_ = process.hProcess;
  error = 0;
  return true;
}

bool WatchedProcess::Find(const char* programPath) {
  if (handle_ != nullptr) return true;
  uint8_t fold[CASE_FOLD_SIZE];
  SystemCaseFold(fold);
  char wanted[PATH_ROOM];
  LongForm(programPath, wanted);
  const char* wantedName = FinalComponent(wanted);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more && handle_ == nullptr;
       more = Process32Next(snapshot, &entry)) {
    // The snapshot gives the program file's name alone: only processes of that name are opened
    // to read their full path.
    if (!SameName(FinalComponent(entry.szExeFile), wantedName, fold)) continue;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                    entry.th32ProcessID);
    if (process == nullptr) continue;  // another user's, or ended meanwhile
    char image[PATH_ROOM];
    DWORD size = PATH_ROOM;
    bool same = QueryFullProcessImageNameA(process, 0, image, &size) != 0;
    if (same && !SameName(image, wanted, fold)) {
      char longImage[PATH_ROOM];
      LongForm(image, longImage);
      same = SameName(longImage, wanted, fold);
    }
    if (same) {
      handle_ = process;
    } else {
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  return handle_ != nullptr;
}

bool WatchedProcess::WaitForEnd(uint32_t milliseconds) {
  return handle_ != nullptr && WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

bool WatchedProcess::ExitCode(uint32_t& code) {
  DWORD status = 0;
  if (!WaitForEnd(0) || !GetExitCodeProcess(handle_, &status)) return false;
  code = status;
  return true;
}

bool WatchedProcess::End() {
  return handle_ != nullptr && TerminateProcess(handle_, 1) != 0;
}

}  // namespace platform
}  // namespace zorva
