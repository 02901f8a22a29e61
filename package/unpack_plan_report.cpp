// What qpk asks of a plan when it reports from it; kept apart from the plan's making, which the
// launcher links alone.
#include <cstring>

#include "package/unpack_plan.h"

namespace zorva {

bool IsFault(PassOverReason fate) {
  return fate != PassOverReason::kNone && fate != PassOverReason::kReplaced &&
         fate != PassOverReason::kRepeated;
}

uint32_t UnpackPlan::EarlierOf(uint32_t record) const {
  const PassOverReason fate = Fate(record);
  if (fate != PassOverReason::kCaseTwin && fate != PassOverReason::kNameOfDirectory) return NONE;
  const char* name = names_->Name(record);
  const size_t length = std::strlen(name);
  // The record it met was staged before it, though a later one of the same name (or of the same
  // twin's) may hold its place now.
  const uint32_t same = staged_.Number(staged_.Lookup(name, length));
  const size_t directoryLength = DirectoryPartLength(name, length);
  const uint32_t directory =
      directoryLength > 0 ? staged_.Number(staged_.Lookup(name, directoryLength)) : NONE;
  if (same != NONE && same < record) return same;
  if (directory != NONE && directory < record) return directory;
  return same != NONE ? same : directory;
}

uint32_t UnpackPlan::Find(const char* name) const {
  if (fates_ == nullptr || directoryCount_ + size_t(fileCount_) == 0) return NONE;
  const size_t length = std::strlen(name);
  const uint32_t record = staged_.Number(staged_.Lookup(name, length));
  // Lookup found the name through the fold; it must be spelt the same as well.
  if (record == NONE || !FoldedNames::SameSpelling(names_->Name(record), name, length)) {
    return NONE;
  }
  return record;
}

}  // namespace zorva
