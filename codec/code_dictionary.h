// The code dictionary: what every code of a member means, learned while the member is read.
//
// A trie over codes: an entry records its parent (its string less the last byte) and that last
// byte. Codes 0..255 are literals. Entries are handed out from 256 upward; once all 3840 are in
// use, a new entry takes over the code of the least recently used entry, which the recency list
// keeps at its head. The encoder runs this same code, so both sides make the same entries with
// the same numbers.
#pragma once

#include <cstdint>

#include "codec/codec_format.h"

namespace zorva {

class CodeDictionary {
 public:
  CodeDictionary();

  // Prepares the tables for a new member: literals without children, no entries, width 1.
  void Reset();

  // The child of parentCode whose last byte is `byte`, or NO_CODE: the walk of the child list.
  Code FindChild(Code parentCode, int byte) const;
  // The same answer through the hashed child index, in constant time.
  Code LookupChild(Code parentCode, int byte) const;

  // Makes `code` a new leaf under parentCode, at the front of its child list.
  void AttachChild(Code parentCode, Code code, int byte);
  // Takes `code` (a leaf) out of its parent's child list.
  void DetachChild(Code code);

  // Takes `code` out of the recency list; never the tail, and the list holds two or more.
  void RecencyUnlink(Code code);
  // Puts `code` into the recency list after `after`, or at the head when `after` is NO_CODE.
  void RecencyInsertAfter(Code code, Code after);

  // Writes the code's string into the last slots of the decode stack, refreshes the recency
  // of every entry on its chain and returns the length (0 for NO_CODE). `code` must be valid.
  int ExpandCode(Code code);
  // The string ExpandCode left in the decode stack.
  const uint8_t* StackString(int length) const { return decodeStack + MAX_STRING_LENGTH - length; }

  // Learns the entries for the current string after the previous code: prev's string followed
  // by one byte of the current string, for each byte that prev has no child for yet.
  void AddEntries(const uint8_t* string, int length, Code prev, int prevLength);

  // The width rule, applied once before every code is read or written: the width grows by one
  // as soon as the entry count reaches the threshold.
  void ApplyWidthRule() {
    if (nextFreeCode - FIRST_ENTRY_CODE >= widthThreshold) {
      widthThreshold *= 2;
      ++codeWidth;
    }
  }

  // Whether a code read from a stream may be decoded now: a literal, an entry that exists, or
  // NO_CODE.
  bool IsValidCode(Code code) const { return code < nextFreeCode || code == NO_CODE; }

  // Entries whose code was taken over since the last Reset (for tests and statistics).
  uint32_t TakeOverCount() const { return takeOvers_; }

  // Trie, indexed by code.
  Code parent[DICTIONARY_SIZE];       // the string less its last byte; NO_CODE for literals
  uint8_t suffix[DICTIONARY_SIZE];    // the last byte of the string
  Code firstChild[DICTIONARY_SIZE];   // first of the children; NO_CODE when there are none
  Code nextSibling[DICTIONARY_SIZE];  // next in the parent's child list; NO_CODE at its end
  Code prevSibling[DICTIONARY_SIZE];  // previous in that list; NO_CODE for the first child
  // Recency list over the entries, least recently used at the head.
  Code older[DICTIONARY_SIZE];  // neighbour towards the head; NO_CODE at the head
  Code newer[DICTIONARY_SIZE];  // neighbour towards the tail; NO_CODE at the tail

  Code nextFreeCode;    // lowest entry code not yet handed out, 256..4096
  Code head;            // least recently used entry, NO_CODE while there is none
  Code tail;            // most recently used entry, NO_CODE while there is none
  int codeWidth;        // bits of an entry code's index, 1..12
  int widthThreshold;   // entry count at which the width grows next: 2, 4, ... 4096

  // ExpandCode spells strings from the last slot towards the first.
  uint8_t decodeStack[MAX_STRING_LENGTH];

 private:
  // Child index: open addressing with linear probing over (parent, byte), holding codes.
  // Twice the entry count keeps the load under one half.
  static constexpr int INDEX_BITS = 13;
  static constexpr uint32_t INDEX_SIZE = 1u << INDEX_BITS;
  static constexpr uint32_t INDEX_MASK = INDEX_SIZE - 1;
  static_assert(INDEX_SIZE >= 2 * ENTRY_COUNT, "child index load stays below one half");

  static uint32_t IndexHome(Code parentCode, int byte) {
    uint32_t key = (uint32_t(parentCode) << 8) | uint32_t(byte);
    return (key * 2654435761u) >> (32 - INDEX_BITS);
  }
  void IndexInsert(Code code);
  void IndexRemove(Code code);

  uint16_t childIndex_[INDEX_SIZE];  // a code, or NO_CODE for an empty slot
  uint32_t takeOvers_;
};

}  // namespace zorva
