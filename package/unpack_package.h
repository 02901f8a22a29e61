// Unpacking a package: its members are staged, still compressed, in a staging directory that
// mirrors the package's tree, then decoded into the install directory.
#pragma once

#include <cstdint>
#include <cstdio>

#include "package/unpack_observer.h"

namespace zorva {

// Unpacks the package file at packagePath into installDir (an existing directory, no trailing
// separator). Returns 1 when the package was opened, whatever became of its members, and 0 when
// it could not be opened. The staging directory is gone when the call returns.
int UnpackPackage(const char* packagePath, const char* installDir);

// The same unpacking into any existing directory, telling `observer` (which may be null) what
// happens on the way.
int UnpackPackageTo(const char* packagePath, const char* destDir, UnpackObserver* observer);

// Creates (or empties) the staging file memberPath and copies into it the `size` bytes of the
// open package that begin at `position`, through one 64 KB buffer. The copy stops at the end
// of the package; a negative position (2^31 or more) copies nothing.
ExtractStatus ExtractMember(const char* memberPath, std::FILE* package, int32_t position,
                            uint32_t size);

}  // namespace zorva
