/*
 * Copies what a dictionary means out of either layout into one plain form that can be compared
 * with ==. Both overloads fill the fields alike and leave the dictionary unchanged; sibling order
 * is dropped, because children become bit sets.
 */
#include "tests/codec/dictionary_state.h"

#include <cstddef>

namespace zorva {

DictionaryState StateOf(const reference::Dictionary& d) {
  DictionaryState s;
  s.nextFreeCode = d.nextFreeCode;
  s.codeWidth = d.codeWidth;
  s.widthThreshold = d.widthThreshold;
  s.takeOvers = d.takeOvers;
  for (Code c = FIRST_ENTRY_CODE; c < d.nextFreeCode; ++c)
    s.entries.push_back({d.parent[c], d.suffix[c]});
  // The bound ends the walk of a looping list at ENTRY_COUNT + 1 codes, one more than a sound list
  // can hold.
  for (Code c = d.head; c != NO_CODE && s.recency.size() <= size_t(ENTRY_COUNT); c = d.newer[c])
    s.recency.push_back(c);
  for (Code p = 0; p < d.nextFreeCode; ++p) {
    ChildSet set{};
    // Byte 97 sets bit 33 of word 1.
    for (Code c = d.firstChild[p]; c != NO_CODE; c = d.nextSibling[c])
      set[d.suffix[c] >> 6] |= uint64_t(1) << (d.suffix[c] & 63);
    s.children.push_back(set);
  }
  return s;
}

DictionaryState StateOf(const CodeDictionary& d) {
  DictionaryState s;
  s.nextFreeCode = d.nextFreeCode;
  s.codeWidth = d.codeWidth;
  s.widthThreshold = d.widthThreshold;
  s.takeOvers = d.takeOvers;
  for (Code c = FIRST_ENTRY_CODE; c < d.nextFreeCode; ++c)
    s.entries.push_back({d.records[c].parent, d.records[c].suffix});
  for (Code c = d.Head(); c != CodeDictionary::LIST_END && s.recency.size() <= size_t(ENTRY_COUNT);
       c = d.records[c].newer)
    s.recency.push_back(c);
  for (Code p = 0; p < d.nextFreeCode; ++p) {
    ChildSet set{};
    for (int b = 0; b < 256; ++b)
      if (d.HasChild(p, b)) set[size_t(b >> 6)] |= uint64_t(1) << (b & 63);
    s.children.push_back(set);
  }
  return s;
}

}  // namespace zorva
