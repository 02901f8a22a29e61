// The work directories: fresh names under the temporary folder, and removal of a whole tree.
#include "platform/work_dirs.h"

#include <cstdint>
#include <cstring>

#include "platform/bounded_string.h"
#include "platform/platform.h"
#include "platform/setup_files.h"
#include "platform/work_dirs_testing.h"

namespace zorva {
namespace {

using platform::PATH_BUFFER_SIZE;

constexpr int32_t LAST_NUMBER = INT32_MAX;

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

// Finds the lowest free number for the name `form` in the temporary folder and creates the
// directory, leaving its path in `name`. False when there is no usable temporary folder (none, or
// its path does not fit) or the composed name does not fit: then no directory was made for us.
//
// A name is free when nothing of that name exists. The creation's own answer decides whether
// the directory is ours: when the name was taken between the probe and the creation (by
// another launcher starting at the same moment, or by anyone placing a directory, file or link
// there first), the next number is tried, so that two launchers never share a directory and no
// one can hand us a directory of theirs. A creation that fails for any other reason keeps the
// name: writing into it then fails quietly.
bool CreateWorkDir(const WorkDirName& form, platform::PathBuffer& name) {
  char tempFolder[PATH_BUFFER_SIZE];
  const uint32_t tempLength = platform::GetTempFolder(PATH_BUFFER_SIZE, tempFolder);
  if (tempLength == 0 || tempLength >= PATH_BUFFER_SIZE) return false;

  for (int32_t n = 0;; ++n) {
    if (!ComposeName(name, form, tempFolder, n)) return false;
    if (platform::GetPathAttributes(name.Text()) == platform::INVALID_FILE_ATTRIBUTES_VALUE) {
      if (probeHook != nullptr) probeHook(name.Text());
      if (platform::MakeDirectory(name.Text()) != platform::MakeDirectoryResult::kAlreadyExists) {
        return true;
      }
    }
    if (n == LAST_NUMBER) return false;
  }
}

bool IsSelfOrParent(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Deletes everything below the listed directory, depth first. Entries are deleted while the
// listing is open; one that the platform refuses to delete stays, and with it every directory
// above it. An entry whose path does not fit in a path buffer is passed over.
void RemoveEntries(platform::DirectoryListing& listing) {
  do {
    if (IsSelfOrParent(listing.Name())) continue;
    // A link is removed itself, never walked into: it may lead anywhere, and what it points to
    // is not ours. A directory is entered relative to this listing, so that one swapped for a
    // link meanwhile is not entered either.
    if (listing.IsDirectory() && !listing.IsLink()) {
      platform::DirectoryListing inner;
      if (inner.OpenEntry(listing)) RemoveEntries(inner);
    }  // the inner listing is closed here: Windows keeps a directory with an open search
    listing.RemoveEntry();  // best effort: what stays, stays
  } while (listing.Next());
}

}  // namespace

void SetWorkDirProbeHook(WorkDirProbeHook hook) {
  probeHook = hook;
}

void CreateInstallDir(char* installDir) {
  platform::PathBuffer name;
  if (CreateWorkDir(INSTALL_DIR_NAME, name)) {
    name.CopyTo(installDir);
  } else {
    installDir[0] = '\0';
  }
}

void CreateStagingDir(char* stagingDir) {
  platform::PathBuffer name;
  if (CreateWorkDir(STAGING_DIR_NAME, name)) name.CopyTo(stagingDir);
}

void RemoveTree(const char* directory) {
  if (directory == nullptr || directory[0] == '\0') return;
  // A directory swapped for a link (by a program the installer left running) is removed as
  // the link; what it points to is left alone.
  if (platform::IsLink(directory)) {
    platform::RemoveEntryItself(directory);
    return;
  }
  {
    platform::DirectoryListing listing;
    if (!listing.Open(directory)) return;
    RemoveEntries(listing);
  }                                        // the listing is closed before the directory itself goes
  platform::RemoveEntryItself(directory);  // best effort: a directory still holding entries stays
}

}  // namespace zorva
