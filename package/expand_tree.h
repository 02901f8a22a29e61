// The second half of unpacking: the staging tree is recreated under the destination, every file
// in it decoded on the way.
#pragma once

#include "package/unpack_observer.h"
#include "platform/directory.h"

namespace zorva {
namespace platform {
class StagedFiles;
}  // namespace platform

struct ExpandOptions {
  // The destination's path as its caller shows it, for the observer's messages only.
  const char* destPath = "";
  // Whether what stands in the destination already is refused: the launcher expands into a
  // directory it has just made, and enters a directory found there (never a link) and replaces a
  // plain file; qpk extract refuses anything that it did not make itself, telling of it, and
  // of every directory it made that no longer stands at its name when it is done with it.
  bool refuseExisting = false;
  // Whether each file is written under a temporary name in its directory and given its own name
  // only once it is complete, so that a failure leaves no partial file under a final name.
  bool temporaryNames = false;
};

// Walks the held `source` depth first in listing order: each directory is created under `dest`
// and expanded at once; each plain file is decoded into a file of the same name, and removed
// from the source as soon as it has been read, so that only empty directories stay there.
// Entries whose paths would need more than 259 bytes are passed over, directories whose paths
// would be too long to list (more than 255), and links, which are never followed. Nothing is
// done when either directory is not open. `observer` may be null. A listed file held in `staged`
// (if given) is read through its handle instead of being opened again by its name.
void ExpandTree(platform::Directory& source, platform::Directory& dest,
                UnpackObserver* observer = nullptr, const ExpandOptions& options = {},
                platform::StagedFiles* staged = nullptr);

}  // namespace zorva
