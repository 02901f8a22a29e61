#include "tests/codec/checking_dictionary.h"

#include <cstring>

#include "tests/codec/dictionary_state.h"

namespace zorva {

CheckingDictionary::CheckingDictionary() : reference_(new reference::Dictionary) {
  reference_->Reset();
}

void CheckingDictionary::Reset() {
  EncodingDictionary::Reset();
  reference_->Reset();
  prev_ = NO_CODE;
  prevLength_ = 0;
}

Code CheckingDictionary::LookupChild(Code parentCode, int byte) const {
  Code indexed = EncodingDictionary::LookupChild(parentCode, byte);
  ++lookups;
  if (indexed != reference_->FindChild(parentCode, byte)) ++disagreements;
  return indexed;
}

void CheckingDictionary::CodeChosen(const uint8_t* at, size_t available, const CodeChoice& choice) {
  reference::Dictionary& ref = *reference_;
  ApplyWidthRule(ref.nextFreeCode, ref.codeWidth, ref.widthThreshold);
  if (++codes % CHECKPOINT_CODES == 0) Compare(false);
  if (onChoice) onChoice(*this, at, available, choice);
  const int length = ref.ExpandCode(choice.code);
  if (length != choice.length ||
      std::memcmp(ref.StackString(length), at, size_t(choice.length)) != 0) {
    ++wrongStrings;
  }
  ref.AddEntries(at, choice.length, prev_, prevLength_);
  prev_ = choice.code;
  prevLength_ = choice.length;
}

void CheckingDictionary::Checkpoint() {
  Compare(true);
}

void CheckingDictionary::Compare(bool countersStored) {
  ++checkpoints;
  // The encoder's loop keeps the entry count, the width threshold and the take-over count in
  // locals and stores them when it returns; in the middle of a member only its tables and the
  // code width are up to date, so the counters are taken from the reference there (the entries
  // and the recency list, read from the tables, still show an entry count that differs).
  auto tables = std::make_unique<CodeDictionary>(*this);
  tables->nextFreeCode = reference_->nextFreeCode;
  tables->widthThreshold = reference_->widthThreshold;
  tables->takeOvers = reference_->takeOvers;
  if (!(StateOf(countersStored ? static_cast<const CodeDictionary&>(*this) : *tables) ==
        StateOf(*reference_))) {
    ++statesDiffering;
  }
  for (Code c = FIRST_ENTRY_CODE; c < reference_->nextFreeCode; ++c) {
    if (EncodingDictionary::LookupChild(reference_->parent[c], reference_->suffix[c]) != c) {
      ++entriesNotIndexed;
    }
  }
}

}  // namespace zorva
