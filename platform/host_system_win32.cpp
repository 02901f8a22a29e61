/*
 * Gets free space and error texts from the Win32 API, with the bare error number standing in when
 * no text is left.
 */
#include <cstdio>

#include "platform/host_system.h"
#include "platform/win32_api.h"

namespace zorva {
namespace platform {

bool FreeSpaceAt(const char* path, uint64_t& bytes, uint32_t& error) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(path, &available, nullptr, nullptr)) {
    error = GetLastError();
    return false;
  }
  bytes = available.QuadPart;
  return true;
}

void SystemErrorText(uint32_t error, char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  if (error == 0) return;
  // Without FORMAT_MESSAGE_IGNORE_INSERTS, a text containing %1 would call for arguments that are
  // not passed here.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, buffer, DWORD(size), nullptr);
  // The system ends its texts with a full stop and a line break.
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                        buffer[length - 1] == '.' || buffer[length - 1] == ' ')) {
    buffer[--length] = '\0';
  }
  // FormatMessageA returns 0 when it has no text for the code or the buffer is too small.
  if (length == 0) std::snprintf(buffer, size, "Windows error %lu", (unsigned long)error);
}

}  // namespace platform
}  // namespace zorva
