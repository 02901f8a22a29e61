#include "package/unpack_plan.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace zorva {
namespace {

// Decide's answer when the set of staged names cannot grow: no fate of a record.
constexpr PassOverReason OUT_OF_MEMORY = PassOverReason(0xFF);

}  // namespace

UnpackPlan::~UnpackPlan() {
  delete[] fates_;
}

bool UnpackPlan::Make(const CatalogueNames& names, uint32_t directoryCount, uint32_t fileCount,
                      size_t rootLength, const uint8_t* fold) {
  delete[] fates_;
  directoryCount_ = fileCount_ = 0;
  const size_t count = size_t(directoryCount) + fileCount;
  fates_ = new (std::nothrow) uint8_t[count > 0 ? count : 1];
  if (fates_ == nullptr || !staged_.Init(fold, names)) return false;
  names_ = &names;
  directoryCount_ = directoryCount;
  fileCount_ = fileCount;
  // In record order: whether a record can be staged depends only on the records before it,
  // except that a later file of the same name replaces an earlier one.
  for (size_t record = 0; record < count; ++record) {
    const PassOverReason fate = Decide(uint32_t(record), rootLength);
    if (fate == OUT_OF_MEMORY) {
      directoryCount_ = fileCount_ = 0;
      return false;
    }
    fates_[record] = uint8_t(fate);
  }
  return true;
}

PassOverReason UnpackPlan::Decide(uint32_t record, size_t rootLength) {
  const char* name = names_->Name(record);
  const bool isDirectory = IsDirectory(record);
  const PassOverReason reason = CheckEntryName(name);
  if (reason != PassOverReason::kNone) return reason;
  const size_t length = std::strlen(name);
  const size_t limit =
      isDirectory ? platform::MAX_LISTABLE_PATH_LENGTH : platform::PATH_BUFFER_SIZE - 1;
  if (rootLength + length > limit) return PassOverReason::kPathTooLong;

  const size_t slot = staged_.Lookup(name, length);
  const uint32_t same = staged_.Number(slot);
  if (same != NONE) {
    if (!FoldedNames::SameSpelling(names_->Name(same), name, length)) {
      return PassOverReason::kCaseTwin;
    }
    if (IsDirectory(same)) {
      return isDirectory ? PassOverReason::kRepeated : PassOverReason::kNameOfDirectory;
    }
    // A file of this very name was staged before (and so was its directory): this record's
    // member is the one that stays.
    fates_[same] = uint8_t(PassOverReason::kReplaced);
    staged_.Set(slot, record);  // a slot already held: it never grows the set
    return PassOverReason::kNone;
  }
  const size_t directoryLength = DirectoryPartLength(name, length);
  if (directoryLength > 0) {  // not the root
    const uint32_t directory = staged_.Number(staged_.Lookup(name, directoryLength));
    if (directory == NONE || !IsDirectory(directory)) return PassOverReason::kNoParent;
    if (!FoldedNames::SameSpelling(names_->Name(directory), name, directoryLength)) {
      return PassOverReason::kCaseTwin;
    }
  }
  return staged_.Set(slot, record) ? PassOverReason::kNone : OUT_OF_MEMORY;
}

}  // namespace zorva
