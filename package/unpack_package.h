// Unpacking a package: its members are staged, still compressed, in a staging directory that
// mirrors the package's tree, then decoded into the install directory.
#pragma once

#include <cstdint>

#include "package/expand_tree.h"
#include "package/unpack_observer.h"
#include "package/unpack_plan.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "platform/setup_files.h"
#include "platform/staged_files.h"

namespace zorva {

// Unpacks the opened `package` into the held `installDir`. Returns 1 when the package is open,
// whatever became of its members, and 0 when it is not. The staging directory is gone when the
// call returns; the package stays open, its position anywhere.
int UnpackPackage(platform::File& package, platform::Directory& installDir);

struct UnpackOptions {
  // The staging directory's name in the temporary folder, and who may use it.
  WorkDirName stagingName = STAGING_DIR_NAME;
  platform::DirectoryAccess stagingAccess = platform::DirectoryAccess::kDefault;
  ExpandOptions expand;
};

// A catalogue's records as the unpacking reads them, numbered as the launcher meets them (the
// directory records first): the launcher's own EntryList, or a catalogue that a tool holds in a
// form of its own (qpk's compact catalogue).
class CatalogueRecords : public CatalogueNames {
 public:
  // Reads the catalogue from the start of `package`, as ReadCatalogue does.
  virtual CatalogueResult Read(platform::File& package) = 0;
  virtual uint32_t DirectoryCount() const = 0;
  virtual uint32_t FileCount() const = 0;
  // The record as a PackEntry: the catalogue's own, or a copy in `scratch`.
  virtual const PackEntry& Entry(uint32_t record, PackEntry& scratch) const = 0;

 protected:
  ~CatalogueRecords() = default;
};

// The same unpacking into any held directory, as `options` say, telling `observer` (which may
// be null) what happens on the way. The catalogue is read into `records` when given (a tool's
// compact catalogue), else into the launcher's own EntryList.
int UnpackPackageTo(platform::File& package, platform::Directory& dest,
                    const UnpackOptions& options, UnpackObserver* observer,
                    CatalogueRecords* records = nullptr);

// Creates (or empties) the plain file `name` in `directory` and copies into it the `size` bytes
// of `package` that begin at `position`, through one 64 KB buffer. The copy stops at the end of
// the package; a negative position (2^31 or more) copies nothing. A file that cannot be written
// whole is removed again. `systemError` is set where the system refused. The file is held in
// `staged`, open, to be read back by the expansion, while it has room; otherwise it is closed.
ExtractStatus ExtractMember(platform::Directory& directory, const char* name,
                            platform::File& package, int32_t position, uint32_t size,
                            uint32_t& systemError, platform::StagedFiles& staged);
// The same, the file closed at once.
inline ExtractStatus ExtractMember(platform::Directory& directory, const char* name,
                                   platform::File& package, int32_t position, uint32_t size,
                                   uint32_t& systemError) {
  platform::StagedFiles none(0);
  return ExtractMember(directory, name, package, position, size, systemError, none);
}

}  // namespace zorva
