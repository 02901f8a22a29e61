// The work directories: fresh names under the temporary folder, and removal of a whole tree.
#include "platform/work_dirs.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/work_dirs_testing.h"

namespace zorva {
namespace {

using platform::CreateResult;
using platform::Directory;
using platform::PATH_BUFFER_SIZE;

constexpr int32_t LAST_NUMBER = INT32_MAX;

// The longest path of an entry that is reached at all (MAX_PATH less its terminator).
constexpr size_t MAX_ENTRY_PATH_LENGTH = PATH_BUFFER_SIZE - 1;

// How deep a tree can be walked: a directory is listed only while its path takes at most
// MAX_LISTABLE_PATH_LENGTH bytes, and every level takes at least two (a separator and a name).
constexpr size_t MAX_TREE_DEPTH = platform::MAX_LISTABLE_PATH_LENGTH / 2 + 1;

WorkDirProbeHook probeHook = nullptr;

// Composes the work directory's path with number n in `name`; false when it does not fit. A
// work directory must be listed to be removed again, so its path may not pass
// MAX_LISTABLE_PATH_LENGTH either: one that could not be listed would stay behind.
bool ComposeName(platform::PathBuffer& name, const WorkDirName& form, const char* tempFolder,
                 int32_t n) {
  name.Clear();
  return name.Append(tempFolder) && name.Append(form.prefix) &&
         name.AppendDecimal(static_cast<uint32_t>(n)) && name.Append(form.suffix) &&
         name.Length() <= platform::MAX_LISTABLE_PATH_LENGTH;
}

}  // namespace

void SetWorkDirProbeHook(WorkDirProbeHook hook) {
  probeHook = hook;
}

platform::DirectoryAccess WorkDirAccess() {
  return platform::IsProcessElevated() ? platform::DirectoryAccess::kProtected
                                       : platform::DirectoryAccess::kDefault;
}

// A name is free when nothing of that name exists. The creation's own answer decides whether the
// directory is ours: when the name was taken between the probe and the creation (by another
// launcher starting at the same moment, or by anyone placing a directory, file or link there
// first), or what stands there right after the creation is not the directory made (swapped for
// a link at once), the next number is tried, so that two launchers never share a directory and
// no one can hand us a directory of theirs.
bool CreateWorkDir(const WorkDirName& form, platform::DirectoryAccess access,
                   platform::Directory& directory, platform::PathBuffer& path) {
  directory.Close();
  path.Clear();
  char tempFolder[PATH_BUFFER_SIZE];
  const uint32_t tempLength = platform::GetTempFolder(PATH_BUFFER_SIZE, tempFolder);
  if (tempLength == 0 || tempLength >= PATH_BUFFER_SIZE) return false;

  for (int32_t n = 0;; ++n) {
    if (!ComposeName(path, form, tempFolder, n)) {
      path.Clear();
      return false;
    }
    if (!platform::PathIsTaken(path.Text())) {
      if (probeHook != nullptr) probeHook(path.Text());
      const CreateResult result = directory.CreateRoot(path.Text(), access);
      if (result == CreateResult::kCreated) return true;
      // Any other failure (a temporary folder that is missing or read-only, no room) would
      // meet every number alike: the name tried stays in `path` to tell of it.
      if (result == CreateResult::kFailed) return false;
    }
    if (n == LAST_NUMBER) {
      path.Clear();
      return false;
    }
  }
}

bool CreateInstallDir(platform::Directory& directory, platform::PathBuffer& path) {
  return CreateWorkDir(INSTALL_DIR_NAME, WorkDirAccess(), directory, path);
}

bool CreateStagingDir(platform::Directory& directory, platform::PathBuffer& path) {
  return CreateWorkDir(STAGING_DIR_NAME, WorkDirAccess(), directory, path);
}

// Walks the tree with an explicit stack of held directories, each listed where it stopped when
// the walk comes back to it. Every entry is removed through its parent's handle: an entry
// swapped for a link after it was listed is removed as the link (or stays), and a directory
// swapped so is never entered, since a link is never opened.
void RemoveTree(platform::Directory& root) {
  if (!root.IsOpen()) return;
  Directory stack[MAX_TREE_DEPTH];
  size_t depth = 0;
  stack[0] = static_cast<Directory&&>(root);
  stack[0].RestartEntries();  // the whole listing, whoever listed it before
  for (;;) {
    Directory& top = stack[depth];
    platform::DirectoryEntry entry;
    if (!top.NextEntry(entry)) {
      // Its listing is done: it goes now if it is empty (best effort: what stays, stays).
      top.RemoveSelf();
      if (depth == 0) return;
      --depth;
      continue;
    }
    const size_t length = top.PathLength() + 1 + std::strlen(entry.name);
    if (length > MAX_ENTRY_PATH_LENGTH) continue;  // cannot be reached: passed over
    if (entry.kind == platform::EntryKind::kDirectory &&
        length <= platform::MAX_LISTABLE_PATH_LENGTH && depth + 1 < MAX_TREE_DEPTH &&
        top.OpenDirectoryIn(entry.name, stack[depth + 1])) {
      ++depth;
      continue;
    }
    // A file, a link, or a directory that could not be opened as one (swapped for a link, or
    // too long to be listed): removed itself when it can be.
    top.RemoveIn(entry.name);
  }
}

}  // namespace zorva
