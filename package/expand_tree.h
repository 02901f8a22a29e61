// The second half of unpacking: the staging tree is recreated under the destination, every file
// in it decoded on the way.
#pragma once

#include "codec/stream_decoder.h"
#include "package/unpack_observer.h"

namespace zorva {

// Decodes the staged member in the file sourcePath into a file created (or emptied) at
// destPath, as DecodeFileChecked does, with the platform's files in place of the C runtime's
// streams: under Wine a new file is cheaper to create this way and far cheaper to delete again
// (see platform::File::CreateToWrite). A source that cannot be opened leaves an empty destination
// where one can be created.
DecodeResult DecodeStagedFile(const char* sourcePath, const char* destPath);

// Walks sourceDir depth first in listing order: each directory is created under destDir (an
// existing directory is entered as it is) and expanded at once; each file is decoded into a file
// of the same name. Entries whose paths would need more than 259 bytes are passed over, and
// directories whose paths would be too long to list (more than 255), and links, which are never
// followed. Nothing is done when destDir is empty. `observer` may be null.
void ExpandTree(const char* sourceDir, const char* destDir, UnpackObserver* observer = nullptr);

}  // namespace zorva
