#include "codec/code_dictionary.h"

#include <cassert>
#include <cstring>

namespace zorva {

CodeDictionary::CodeDictionary() {
  // Entry slots are fully written when their code is handed out; start them in a known state.
  for (Code c = 0; c < DICTIONARY_SIZE; ++c) {
    parent[c] = firstChild[c] = nextSibling[c] = prevSibling[c] = NO_CODE;
    older[c] = newer[c] = NO_CODE;
    suffix[c] = uint8_t(c);
  }
  std::memset(decodeStack, 0, sizeof decodeStack);
  Reset();
}

void CodeDictionary::Reset() {
  for (Code c = 0; c < LITERAL_COUNT; ++c) {
    parent[c] = firstChild[c] = prevSibling[c] = nextSibling[c] = NO_CODE;
    suffix[c] = uint8_t(c);
  }
  nextFreeCode = FIRST_ENTRY_CODE;
  head = tail = NO_CODE;
  codeWidth = 1;
  widthThreshold = 2;
  for (uint16_t& slot : childIndex_) slot = uint16_t(NO_CODE);
  takeOvers_ = 0;
}

Code CodeDictionary::FindChild(Code parentCode, int byte) const {
  Code c = firstChild[parentCode];
  while (c != NO_CODE && suffix[c] != byte) c = nextSibling[c];
  return c;
}

Code CodeDictionary::LookupChild(Code parentCode, int byte) const {
  for (uint32_t i = IndexHome(parentCode, byte);; i = (i + 1) & INDEX_MASK) {
    Code c = childIndex_[i];
    if (c == NO_CODE || (parent[c] == parentCode && suffix[c] == byte)) return c;
  }
}

void CodeDictionary::IndexInsert(Code code) {
  uint32_t i = IndexHome(parent[code], suffix[code]);
  while (childIndex_[i] != NO_CODE) i = (i + 1) & INDEX_MASK;
  childIndex_[i] = uint16_t(code);
}

// Removal by backward shift: later members of the probe run move up into the hole when their
// home slot allows it, so that no lookup ever stops early at an emptied slot.
void CodeDictionary::IndexRemove(Code code) {
  uint32_t hole = IndexHome(parent[code], suffix[code]);
  while (childIndex_[hole] != code) hole = (hole + 1) & INDEX_MASK;
  for (uint32_t j = (hole + 1) & INDEX_MASK;; j = (j + 1) & INDEX_MASK) {
    Code c = childIndex_[j];
    if (c == NO_CODE) break;
    uint32_t home = IndexHome(parent[c], suffix[c]);
    // c may fill the hole when its home does not lie cyclically in (hole, j].
    bool homeInRange = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!homeInRange) {
      childIndex_[hole] = uint16_t(c);
      hole = j;
    }
  }
  childIndex_[hole] = uint16_t(NO_CODE);
}

void CodeDictionary::AttachChild(Code parentCode, Code code, int byte) {
  suffix[code] = uint8_t(byte);
  firstChild[code] = NO_CODE;
  prevSibling[code] = NO_CODE;
  parent[code] = parentCode;
  Code oldFirst = firstChild[parentCode];
  nextSibling[code] = oldFirst;
  if (oldFirst != NO_CODE) prevSibling[oldFirst] = code;
  firstChild[parentCode] = code;
  IndexInsert(code);
}

void CodeDictionary::DetachChild(Code code) {
  IndexRemove(code);
  Code prevS = prevSibling[code];
  Code nextS = nextSibling[code];
  if (prevS != NO_CODE) {
    nextSibling[prevS] = nextS;
  } else {
    firstChild[parent[code]] = nextS;
  }
  if (nextS != NO_CODE) prevSibling[nextS] = prevS;
}

void CodeDictionary::RecencyUnlink(Code code) {
  assert(code != tail);
  Code o = older[code];
  Code n = newer[code];
  if (code == head) {
    head = n;
    older[n] = NO_CODE;
  } else {
    newer[o] = n;
    older[n] = o;
  }
}

void CodeDictionary::RecencyInsertAfter(Code code, Code after) {
  if (tail == NO_CODE) {
    head = tail = code;
    older[code] = newer[code] = NO_CODE;
  } else if (after == NO_CODE) {
    older[code] = NO_CODE;
    newer[code] = head;
    older[head] = code;
    head = code;
  } else if (after == tail) {
    newer[code] = NO_CODE;
    older[code] = tail;
    newer[tail] = code;
    tail = code;
  } else {
    Code n = newer[after];
    older[code] = after;
    newer[code] = n;
    older[n] = code;
    newer[after] = code;
  }
}

int CodeDictionary::ExpandCode(Code code) {
  int length = 0;
  uint8_t* slot = decodeStack + MAX_STRING_LENGTH;
  for (Code node = code; node != NO_CODE; node = parent[node]) {
    // Every string fits the stack (entries are made only while they do); a chain that did not
    // would be a broken dictionary, and is cut rather than written past the stack.
    if (length == MAX_STRING_LENGTH) break;
    if (node >= FIRST_ENTRY_CODE && node != tail) {
      RecencyUnlink(node);
      RecencyInsertAfter(node, tail);
    }
    *--slot = suffix[node];
    ++length;
  }
  return length;
}

void CodeDictionary::AddEntries(const uint8_t* string, int length, Code prev, int prevLength) {
  if (prev == NO_CODE) return;
  for (int k = 0; k < length; ++k) {
    if (prevLength + k + 1 > MAX_STRING_LENGTH) return;
    int b = string[k];
    Code found = LookupChild(prev, b);
    assert(found == FindChild(prev, b));
    if (found != NO_CODE) continue;
    Code code;
    if (nextFreeCode < DICTIONARY_SIZE) {
      code = nextFreeCode++;
    } else {
      code = head;
      if (code == prev) return;
      RecencyUnlink(code);
      DetachChild(code);
      ++takeOvers_;
    }
    AttachChild(prev, code, b);
    if (prev >= FIRST_ENTRY_CODE) {
      RecencyInsertAfter(code, older[prev]);
    } else {
      RecencyInsertAfter(code, tail);
    }
  }
}

}  // namespace zorva
