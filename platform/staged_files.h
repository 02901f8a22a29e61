// The staged members held open from their staging to their expansion, each found again by the
// number that the file system gives its file: the expansion, driven by the staging directory's
// listing, reads a listed file through the handle it was written by instead of opening it again
// by its name, so that whatever name the file system resolved a record's name to, the file
// listed is the one read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/directory.h"
#include "platform/platform.h"

namespace zorva {
namespace platform {

class StagedFiles {
 public:
  // Room for `count` files, at most as many as the process may hold (StagedFilesToHold) and as
  // memory allows (none when it does not); the rest are staged as plain files.
  explicit StagedFiles(size_t count);
  // Closes every file still held.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Creates the file `name` in `directory` to be held (FileCreation::kStaged) into `file`, to be
  // written and then kept (Keep) or, when it cannot be written whole, closed and removed by its
  // name; false when it is not to be held: no room, or the name taken. A
  // later record of a held file's name (or of a name that the file system takes for it) is staged
  // by emptying and writing that same file, which the listing then finds held.
  bool Create(Directory& directory, const char* name, File& file);
  // Holds `file` when the last Create made it (and it is written), and then answers true.
  bool Keep(File& file);

  // Gives the held file numbered `id` (DirectoryEntry::id) into `file`, which must be closed, at
  // its start; false when none is held, and for 0 (no number), which is no file's.
  bool Take(uint64_t id, File& file);

 private:
  struct Held {
    uint64_t id;
    intptr_t handle;  // File::NO_FILE once taken
  };

  Held* held_ = nullptr;
  size_t count_ = 0;
  size_t limit_ = 0;
  size_t next_ = 0;
  bool made_ = false;  // the last Create made a file to be held
};

}  // namespace platform
}  // namespace zorva
