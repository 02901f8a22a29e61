#include "package/expand_tree.h"

#include <cstring>

#include "codec/stream_decoder.h"
#include "package/name_rules.h"
#include "platform/platform.h"

namespace zorva {

void ExpandTree(const char* sourceDir, const char* destDir, UnpackObserver* observer) {
  // An empty destination would put the joined paths at the root of the file system.
  if (destDir[0] == 0) return;
  platform::DirectoryListing listing;
  if (!listing.Open(sourceDir)) return;
  do {
    const char* name = listing.Name();
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    char destPath[platform::PATH_BUFFER_SIZE];
    char sourcePath[platform::PATH_BUFFER_SIZE];
    const bool isDirectory = listing.IsDirectory();
    // A directory too long to be listed is not made: the install directory could not be
    // removed whole afterwards.
    if (!JoinPath(destPath, destDir, name) || !JoinPath(sourcePath, sourceDir, name) ||
        (isDirectory && !platform::IsListablePath(destPath))) {
      if (observer != nullptr) observer->PathPassedOver(destDir, name);
      continue;
    }
    if (isDirectory) {
      // A directory that exists already is entered all the same.
      platform::MakeDirectory(destPath);
      ExpandTree(sourcePath, destPath, observer);
    } else {
      const DecodeResult result = DecodeFileChecked(sourcePath, destPath);
      if (observer != nullptr) observer->FileDecoded(destPath, result);
    }
  } while (listing.Next());
}

}  // namespace zorva
