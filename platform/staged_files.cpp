#include "platform/staged_files.h"

#include <new>

namespace zorva {
namespace platform {

StagedFiles::StagedFiles(size_t count) {
  const size_t most = StagedFilesToHold();
  const size_t wanted = count < most ? count : most;
  held_ = static_cast<Held*>(::operator new[](wanted * sizeof(Held), std::nothrow));
  if (held_ != nullptr) limit_ = wanted;
}

StagedFiles::~StagedFiles() {
  for (size_t i = 0; i < count_; ++i) {
    File file;
    file.handle_ = held_[i].handle;  // closed as it goes
  }
  ::operator delete[](held_);
}

bool StagedFiles::Create(Directory& directory, const char* name, File& file) {
  made_ = false;
  if (count_ == limit_ ||
      directory.CreateFileIn(name, FileCreation::kStaged, file) != CreateResult::kCreated) {
    return false;
  }
  // A file without a number (0) is never taken: the expansion opens it by its name instead.
  Directory::IdOf(file, held_[count_].id);
  made_ = true;
  return true;
}

bool StagedFiles::Keep(File& file) {
  if (!made_) return false;
  made_ = false;
  held_[count_++].handle = file.handle_;
  file.handle_ = File::NO_FILE;
  return true;
}

// Files are made in the catalogue's order and listed directory by directory, so the search
// starts after the last one found.
bool StagedFiles::Take(uint64_t id, File& file) {
  if (id == 0) return false;
  for (size_t n = count_; n > 0; --n) {
    if (next_ >= count_) next_ = 0;
    Held& held = held_[next_++];
    if (held.id == id && held.handle != File::NO_FILE) {
      file.handle_ = held.handle;
      held.handle = File::NO_FILE;
      return file.Seek(0);
    }
  }
  return false;
}

}  // namespace platform
}  // namespace zorva
