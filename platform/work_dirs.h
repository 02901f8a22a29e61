// The launcher's two work directories under the temporary folder, and their removal.
//
// The install directory ("ZorviInst<n>") receives the decoded files and is where the installer
// runs from; the staging directory ("latmp<n>.tmp") holds the package's members, still
// compressed, while the package is unpacked. Each takes the lowest free number n, and is held
// open from its creation to its removal: everything done in it goes through that handle, so that
// no folder or link put in its place is ever reached.
#pragma once

#include "platform/bounded_string.h"
#include "platform/directory.h"
#include "platform/setup_files.h"

namespace zorva {

// Who may use the work directories: when the process runs elevated, only the system, the
// administrators and (to read and run) the user, so that no program of lesser rights can plant
// or replace what an elevated installer will run; otherwise the temporary folder's default.
platform::DirectoryAccess WorkDirAccess();

// Creates a fresh directory named by `form` in the temporary folder (the lowest free number),
// with `access`, and holds it in `directory`; `path` shows its name (no trailing separator).
// True when it was made and is held. False when there is no usable temporary folder (none, or
// its path does not fit), when the name would not fit in a path buffer or be too long to list
// (more than 255 bytes: it could not be removed again), both with an empty `path`, or when the
// creation failed for another reason than a taken name, with `path` showing the name tried.
bool CreateWorkDir(const WorkDirName& form, platform::DirectoryAccess access,
                   platform::Directory& directory, platform::PathBuffer& path);

// The install and the staging directory, with WorkDirAccess().
bool CreateInstallDir(platform::Directory& directory, platform::PathBuffer& path);
bool CreateStagingDir(platform::Directory& directory, platform::PathBuffer& path);

// Deletes everything below the held `directory`, depth first, then the directory itself, as far
// as the platform allows, and closes it. Every entry is listed, opened and removed relative to
// its held parent; a link is removed itself, never followed. What cannot be removed stays, and
// with it the directories that hold it. An entry whose path would pass 259 bytes (255 for a
// directory, which must be listed) is passed over. A directory that is not open is left alone.
void RemoveTree(platform::Directory& directory);

}  // namespace zorva
