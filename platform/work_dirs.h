// The launcher's two work directories under the temporary folder, and their removal.
//
// The install directory ("ZorviInst<n>") receives the decoded files and is where the installer
// runs from; the staging directory ("latmp<n>.tmp") holds the package's members, still
// compressed, while the package is unpacked. Each takes the lowest free number n.
#pragma once

namespace zorva {

// Creates a fresh install directory and writes its path (no trailing separator) into the
// caller's 260-byte buffer. With no usable temporary folder (none, or its path does not fit),
// or when the directory's path would not fit in the buffer or be too long to list (more than
// 255 bytes: it could not be removed again), the buffer is left as an empty string and nothing
// is created.
void CreateInstallDir(char* installDir);

// Creates a fresh staging directory and writes its path into the caller's 260-byte buffer. With
// no usable temporary folder, or a path that would not fit or be too long to list, nothing is
// written and nothing is created.
void CreateStagingDir(char* stagingDir);

// Deletes everything below `directory` and then the directory itself, depth first, as far as
// the platform allows. An empty path, or a directory that cannot be listed, is left alone.
void RemoveTree(const char* directory);

}  // namespace zorva
