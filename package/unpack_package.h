// Unpacking a package: its members are staged, still compressed, in a staging directory that
// mirrors the package's tree, then decoded into the install directory.
#pragma once

namespace zorva {

// Unpacks the package file at packagePath into installDir (an existing directory, no trailing
// separator). Returns 1 when the package was opened, whatever became of its members, and 0 when
// it could not be opened. The staging directory is gone when the call returns.
int UnpackPackage(const char* packagePath, const char* installDir);

}  // namespace zorva
