/*
 * Answers from statvfs and strerror, with errno values as the error codes.
 */
#include <errno.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>

#include "platform/host_system.h"

namespace zorva {
namespace platform {

bool FreeSpaceAt(const char* path, uint64_t& bytes, uint32_t& error) {
  struct statvfs status;
  if (statvfs(path, &status) != 0) {
    error = uint32_t(errno);
    return false;
  }
  // Widened before multiplying, so large volumes do not overflow 32 bits: 2000000 blocks of 4096
  // give 8192000000 bytes.
  bytes = uint64_t(status.f_bavail) * uint64_t(status.f_frsize);
  return true;
}

void SystemErrorText(uint32_t error, char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  if (error != 0) std::snprintf(buffer, size, "%s", std::strerror(int(error)));
}

}  // namespace platform
}  // namespace zorva
