// The work directories: fresh names under the temporary folder, and removal of a whole tree.
#include "platform/work_dirs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/setup_files.h"
#include "platform/work_dirs_testing.h"

namespace zorva {
namespace {

using platform::PATH_BUFFER_SIZE;

constexpr int32_t LAST_NUMBER = INT32_MAX;

WorkDirProbeHook probeHook = nullptr;

// Writes "<format>" with n into `name` (PATH_BUFFER_SIZE bytes); false when it does not fit. A
// work directory must be listed to be removed again, so its path may not pass
// MAX_LISTABLE_PATH_LENGTH either: one that could not be listed would stay behind.
bool ComposeName(char* name, const char* format, const char* tempFolder, int32_t n) {
  const int length = std::snprintf(name, PATH_BUFFER_SIZE, format, tempFolder, static_cast<int>(n));
  return length >= 0 && static_cast<size_t>(length) <= platform::MAX_LISTABLE_PATH_LENGTH;
}

// Finds the lowest free number for `format` in the temporary folder and creates the directory,
// leaving its path in `name`. False when there is no usable temporary folder (none, or its path
// does not fit) or the composed name does not fit: then no directory was made for us.
//
// A name is free when nothing of that name exists. The creation's own answer decides whether
// the directory is ours: when the name was taken between the probe and the creation (by
// another launcher starting at the same moment, or by anyone placing a directory, file or link
// there first), the next number is tried, so that two launchers never share a directory and no
// one can hand us a directory of theirs. A creation that fails for any other reason keeps the
// name: writing into it then fails quietly.
bool CreateWorkDir(const char* format, char* name) {
  char tempFolder[PATH_BUFFER_SIZE];
  const uint32_t tempLength = platform::GetTempFolder(PATH_BUFFER_SIZE, tempFolder);
  if (tempLength == 0 || tempLength >= PATH_BUFFER_SIZE) return false;

  for (int32_t n = 0;; ++n) {
    if (!ComposeName(name, format, tempFolder, n)) return false;
    if (platform::GetPathAttributes(name) == platform::INVALID_FILE_ATTRIBUTES_VALUE) {
      if (probeHook != nullptr) probeHook(name);
      if (platform::MakeDirectory(name) != platform::MakeDirectoryResult::kAlreadyExists) {
        return true;
      }
    }
    if (n == LAST_NUMBER) return false;
  }
}

bool IsSelfOrParent(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Deletes everything below `directory`, depth first; false when it cannot be listed. Entries
// are deleted while the listing is open; one that the platform refuses to delete stays, and
// with it every directory above it. An entry whose path does not fit in a path buffer is
// passed over.
bool RemoveEntries(const char* directory) {
  platform::DirectoryListing listing;
  if (!listing.Open(directory)) return false;
  do {
    const char* entryName = listing.Name();
    if (IsSelfOrParent(entryName)) continue;
    char entryPath[PATH_BUFFER_SIZE];
    const int length = std::snprintf(entryPath, sizeof entryPath, "%s%c%s", directory,
                                     platform::PATH_SEPARATOR, entryName);
    if (length < 0 || static_cast<size_t>(length) >= sizeof entryPath) continue;
    if (listing.IsDirectory()) {
      RemoveTree(entryPath);
    } else {
      platform::RemoveFile(entryPath);  // best effort: what stays, stays
    }
  } while (listing.Next());
  return true;
}

}  // namespace

void SetWorkDirProbeHook(WorkDirProbeHook hook) {
  probeHook = hook;
}

void CreateInstallDir(char* installDir) {
  char name[PATH_BUFFER_SIZE];
  if (CreateWorkDir(INSTALL_DIR_FORMAT, name)) {
    std::memcpy(installDir, name, std::strlen(name) + 1);
  } else {
    installDir[0] = '\0';
  }
}

void CreateStagingDir(char* stagingDir) {
  char name[PATH_BUFFER_SIZE];
  if (CreateWorkDir(STAGING_DIR_FORMAT, name)) std::memcpy(stagingDir, name, std::strlen(name) + 1);
}

void RemoveTree(const char* directory) {
  if (directory == nullptr || directory[0] == '\0') return;
  // The listing is closed before the directory itself goes: Windows keeps a directory with an
  // open search in place.
  if (!RemoveEntries(directory)) return;
  platform::RemoveEmptyDirectory(
      directory);  // best effort: a directory still holding entries stays
}

}  // namespace zorva
