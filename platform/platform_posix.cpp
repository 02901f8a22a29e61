// The platform layer on POSIX hosts, where the launcher's code runs for tests. Each function
// keeps the Win32 answer shape: the same results, with '/' as the separator.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/bounded_string.h"
#include "platform/platform.h"

namespace zorva {
namespace platform {

uint32_t GetModulePath(char* buffer, uint32_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  const ssize_t length = readlink("/proc/self/exe", buffer, size);
  // readlink writes no terminator; a result that fills the buffer may have been cut short.
  if (length <= 0 || static_cast<size_t>(length) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

uint32_t GetTempFolder(uint32_t size, char* buffer) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
  const size_t folderLength = std::strlen(folder);
  const bool addSeparator = folder[folderLength - 1] != PATH_SEPARATOR;
  const size_t length = folderLength + (addSeparator ? 1 : 0);
  // As GetTempPathA: a folder that does not fit gives the size it needs, terminator included.
  if (length + 1 > size) return static_cast<uint32_t>(length + 1);
  std::memcpy(buffer, folder, folderLength);
  if (addSeparator) buffer[folderLength] = PATH_SEPARATOR;
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

bool PathIsTaken(const char* path) {
  struct stat status;
  return stat(path, &status) == 0;
}

uint32_t LastSystemError() {
  return static_cast<uint32_t>(errno);
}

bool RemoveFile(const char* path) {
  return unlink(path) == 0;
}

int CreateNewFile(const char* path) {
  return open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
}

bool MoveReplacing(const char* from, const char* to, uint32_t& error) {
  if (rename(from, to) == 0) return true;
  error = static_cast<uint32_t>(errno);
  return false;
}

bool File::OpenToRead(const char* path) {
  Close();
  do {
    handle_ = open(path, O_RDONLY | O_CLOEXEC);
  } while (handle_ < 0 && errno == EINTR);
  if (handle_ < 0) handle_ = NO_FILE;
  return IsOpen();
}

bool File::OpenToReadHeld(const char* path) {
  return OpenToRead(path);
}

bool File::CreateToWrite(const char* path) {
  Close();
  do {
    handle_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (handle_ < 0 && errno == EINTR);
  if (handle_ < 0) handle_ = NO_FILE;
  return IsOpen();
}

int32_t File::Read(void* buffer, uint32_t size) {
  if (!IsOpen()) return -1;
  // One read of at most 2^31 - 1 bytes, so that the count fits the result.
  const size_t asked = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size;
  ssize_t got;
  do {
    got = read(static_cast<int>(handle_), buffer, asked);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<int32_t>(got);
}

bool File::Write(const void* data, uint32_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    if (!IsOpen()) return false;
    const ssize_t written = write(static_cast<int>(handle_), next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<uint32_t>(written);
  }
  return true;
}

bool File::Seek(uint32_t position) {
  return IsOpen() && lseek(static_cast<int>(handle_), static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool File::Close() {
  if (!IsOpen()) return false;
  // A close that is interrupted has still released the descriptor: it is not tried again.
  const bool closed = close(static_cast<int>(handle_)) == 0 || errno == EINTR;
  handle_ = NO_FILE;
  return closed;
}

void WaitForProcess(ProcessHandle process) {
  if (process == NO_PROCESS) return;
  const pid_t pid = static_cast<pid_t>(process);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace platform
}  // namespace zorva
