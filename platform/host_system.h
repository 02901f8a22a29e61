// What the packer asks of the system beyond the launcher's needs: the free space where it is to
// write, and the system's own words for a failure. Both live in an object of their own, so that
// a program that calls neither (the launcher) links none of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"  // LastSystemError, which the launcher's unpacking also reads

namespace zorva {
namespace platform {

// The bytes free to this process on the file system that holds `path` (an existing file or
// directory): GetDiskFreeSpaceExA's bytes available to the caller, statvfs's blocks available
// to unprivileged users times their size. False, with the system's error code in `error`, when
// the system cannot tell.
bool FreeSpaceAt(const char* path, uint64_t& bytes, uint32_t& error);

// The system's text for an error code of this layer (FormatMessageA's, strerror's), without a
// trailing full stop or line break, in `buffer` (always terminated). "" for 0.
void SystemErrorText(uint32_t error, char* buffer, size_t size);

}  // namespace platform
}  // namespace zorva
