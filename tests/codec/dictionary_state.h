// What a dictionary means, whatever its layout, so that the codec's CodeDictionary and the
// reference decoder's tables can be compared fact for fact.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "codec/code_dictionary.h"
#include "codec/member_format.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {

using ChildSet = std::array<uint64_t, 4>;

// Counters, every entry's parent and last byte, the recency order, and for every code the set of
// bytes it has children for.
struct DictionaryState {
  Code nextFreeCode = 0;
  int codeWidth = 0;
  int widthThreshold = 0;
  uint32_t takeOvers = 0;
  std::vector<std::pair<Code, int>> entries;  // parent, suffix of codes 256..nextFreeCode-1
  std::vector<Code> recency;                  // head to tail
  std::vector<ChildSet> children;             // codes 0..nextFreeCode-1

  bool operator==(const DictionaryState& o) const {
    return nextFreeCode == o.nextFreeCode && codeWidth == o.codeWidth &&
           widthThreshold == o.widthThreshold && takeOvers == o.takeOvers && entries == o.entries &&
           recency == o.recency && children == o.children;
  }
};

DictionaryState StateOf(const reference::Dictionary& d);
DictionaryState StateOf(const CodeDictionary& d);

}  // namespace zorva
