// An EncodingDictionary for tests that run the encoder's own loop (MemberEncoder, through
// EncodeBufferWith) and check it as it goes. Every child lookup of the code choice is answered by
// the encoder's index and compared with the reference dictionary's walk of its child lists; the
// reference dictionary takes every code chosen, as a decoder would; and at checkpoints the two
// must hold the same entries, recency order and children, with the index finding every entry
// under its parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "codec/encoding_dictionary.h"
#include "codec/match_finder.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {

class CheckingDictionary : public EncodingDictionary {
 public:
  // How often the dictionaries are compared whole, in codes.
  static constexpr uint64_t CHECKPOINT_CODES = 2000;

  CheckingDictionary();

  // What the encoder calls instead of EncodingDictionary's own.
  void Reset();
  Code LookupChild(Code parentCode, int byte) const;
  void CodeChosen(const uint8_t* at, size_t available, const CodeChoice& choice);

  // Compares the dictionaries whole, once the encoder has returned.
  void Checkpoint();

  // The reference dictionary, in the state the encoder's is in.
  const reference::Dictionary& Reference() const { return *reference_; }

  // Called for every code chosen, before either dictionary learns from it.
  std::function<void(const CheckingDictionary&, const uint8_t* at, size_t available,
                     const CodeChoice& choice)>
      onChoice;

  mutable uint64_t lookups = 0;
  mutable uint64_t disagreements = 0;  // lookups the index answered otherwise than the reference
  uint64_t codes = 0;
  uint64_t wrongStrings = 0;  // codes whose reference string is not the input at their position
  uint64_t checkpoints = 0;
  uint64_t statesDiffering = 0;    // checkpoints where the dictionaries were not the same
  uint64_t entriesNotIndexed = 0;  // entries the index did not find under their parent

 private:
  // countersStored: false in the middle of the encoder's loop, whose counters are then in its
  // locals.
  void Compare(bool countersStored);

  std::unique_ptr<reference::Dictionary> reference_;
  Code prev_ = NO_CODE;
  int prevLength_ = 0;
};

}  // namespace zorva
