// The code dictionary as the decode loop keeps it: the same entries under the same codes, the
// same recency order and the same take-overs as CodeDictionary, in tables laid out for speed.
//
// CodeDictionary is the reference (the encoder runs it, and the tests compare against it); this
// form differs only in how the same facts are stored:
// - one 8-byte record per code (parent, both recency links, last byte, string length), so the
//   walk along a code's chain touches one cache line per node, and 4096 records fit in 32 KB;
// - a stored length per code, so a string is written back to front straight into the output;
// - child existence as one bit per (parent, byte): the decoder only asks whether prev already has
//   a child for a byte, never which code it is, and a bit test beats a hash probe, while a
//   take-over clears one bit instead of removing a key from a hash with backward shifts;
// - the recency list is circular through a sentinel record at index NO_CODE, so unlinking and
//   inserting never branch on the list's ends: head is the sentinel's `newer`, tail its `older`.
#pragma once

#include <cstdint>

#include "codec/codec_format.h"

namespace zorva {

struct DecodingDictionary {
  // The sentinel of the recency list; its record is never a code's.
  static constexpr Code LIST_END = NO_CODE;
  // One row of child bits per code (and the sentinel): bit b of row p is set when p has a child
  // whose last byte is b.
  static constexpr int CHILD_WORDS = 256 / 64;

  struct Record {
    uint16_t parent;  // the string less its last byte; NO_CODE for literals
    uint16_t older;   // recency neighbour towards the head; LIST_END at the head
    uint16_t newer;   // recency neighbour towards the tail; LIST_END at the tail
    uint8_t suffix;   // the last byte of the string
    uint8_t length;   // bytes in the string, 1..100
  };
  static_assert(sizeof(Record) == 8, "eight records to a cache line");
  static_assert(MAX_STRING_LENGTH <= 255, "a length fits its byte");

  // Prepares a new member: literals without children, no entries, width 1.
  void Reset();

  Code Head() const { return records[LIST_END].newer; }
  bool HasChild(Code parentCode, int byte) const {
    return (children[parentCode][byte >> 6] >> (byte & 63)) & 1u;
  }

  // Indexed by code; records[NO_CODE] is the recency sentinel. Every link and parent stored is a
  // code below 4096 or NO_CODE, so no index ever leaves the tables.
  Record records[DICTIONARY_SIZE + 1];
  uint64_t children[DICTIONARY_SIZE + 1][CHILD_WORDS];

  Code nextFreeCode;   // lowest entry code not yet handed out, 256..4096
  int codeWidth;       // bits of an entry code's index, 1..12
  int widthThreshold;  // entry count at which the width grows next: 2, 4, ... 4096
  uint32_t takeOvers;  // entries whose code was taken over since Reset
};

}  // namespace zorva
