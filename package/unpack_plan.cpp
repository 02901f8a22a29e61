#include "package/unpack_plan.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace zorva {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The length of the directory part of a name: the bytes before its last separator.
size_t DirectoryLength(const char* name, size_t length) {
  while (length > 0 && !IsSeparator(name[length - 1])) --length;
  return length > 0 ? length - 1 : 0;
}

// Decide's answer when the set of staged names cannot grow: no fate of a record.
constexpr PassOverReason OUT_OF_MEMORY = PassOverReason(0xFF);

}  // namespace

bool IsFault(PassOverReason fate) {
  return fate != PassOverReason::kNone && fate != PassOverReason::kReplaced &&
         fate != PassOverReason::kRepeated;
}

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
  const size_t directoryLength = DirectoryLength(name, length);
  if (directoryLength > 0) {  // not the root
    const uint32_t directory = staged_.Number(staged_.Lookup(name, directoryLength));
    if (directory == NONE || !IsDirectory(directory)) return PassOverReason::kNoParent;
    if (!FoldedNames::SameSpelling(names_->Name(directory), name, directoryLength)) {
      return PassOverReason::kCaseTwin;
    }
  }
  return staged_.Set(slot, record) ? PassOverReason::kNone : OUT_OF_MEMORY;
}

uint32_t UnpackPlan::EarlierOf(uint32_t record) const {
  const PassOverReason fate = Fate(record);
  if (fate != PassOverReason::kCaseTwin && fate != PassOverReason::kNameOfDirectory) return NONE;
  const char* name = names_->Name(record);
  const size_t length = std::strlen(name);
  // The record it met was staged before it, though a later one of the same name (or of the same
  // twin's) may hold its place now.
  const uint32_t same = staged_.Number(staged_.Lookup(name, length));
  const size_t directoryLength = DirectoryLength(name, length);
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
