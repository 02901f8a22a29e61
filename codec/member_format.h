// The compressed member format: what every member that a package stores is, and the constants
// and the one width rule that the decoder, the encoder and the tests share.
//
// A member is one file's stored form:
//
//   offset 0, 4 bytes   declared size: unsigned 32-bit, little-endian; the bytes it decodes to
//   offset 4, the rest  the code bit stream
//
// There is no signature, version, checksum or end code. Decoding stops once the bytes produced
// reach the declared size; the string that crosses it is written whole (so the output may be up
// to MAX_STRING_LENGTH - 1 bytes longer), the padding bits of the last byte and any bytes after
// it are never read.
//
// The code bit stream is read most significant bit first: each byte from bit 7 down to bit 0, each
// value with its first bit most significant. Past the member's end every bit reads as 1. A code
// is a flag bit, then
//   flag 0: 8 bits, a literal code 0..255 that stands for that byte (LITERAL_CODE_BITS in all);
//   flag 1: codeWidth bits of index, the entry code 256 + index.
// codeWidth starts at INITIAL_CODE_WIDTH and grows by the width rule (ApplyWidthRule below), once
// before every code, literals included, so that it is the bit length of the number of entries
// made so far (at least 1): 1 up to 1 entry, 2 up to 3, 3 up to 7, ... 12 from 2048 on.
//
// Every code means a string of 1 to MAX_STRING_LENGTH bytes, given by a dictionary that both sides
// build the same way as the member goes (code_dictionary.h): a trie in which an entry records its
// parent code (its string less the last byte) and that last byte. For every code read:
//   1. the code's string is written, and every entry on its parent chain becomes the most recently
//      used, the code itself first and its topmost entry ancestor last;
//   2. unless the previous code was NO_CODE or there was none, for each byte b of this string, in
//      order, while the previous string's length + 1 + the byte's position stays within
//      MAX_STRING_LENGTH: if the previous code has no child for b, a new entry "previous string +
//      b" is made under it. Its code is the next unused one from 256 up; once all ENTRY_COUNT are
//      in use it takes over the least recently used entry (always a leaf), unless that is the
//      previous code itself, which ends this code's learning. The new entry goes into the recency
//      order just before the previous code when that is an entry, else as the most recent.
// A code is valid when it is a literal, an entry made so far, or NO_CODE (index 3840 at width 12),
// which writes nothing and makes the next code learn nothing. The decoder ends a member at the
// first invalid code.
#pragma once

#include <cstdint>

namespace zorva {

// Codes are plain integers: 0..255 are literals, 256..4095 entries, NO_CODE is the marker.
using Code = int32_t;

// Literal codes stand for their own byte; entry codes start right after them.
constexpr Code LITERAL_COUNT = 256;
constexpr Code FIRST_ENTRY_CODE = LITERAL_COUNT;
// Every table of the dictionary has one element per code.
constexpr Code DICTIONARY_SIZE = 4096;
constexpr Code ENTRY_COUNT = DICTIONARY_SIZE - LITERAL_COUNT;  // 3840 entry codes
// The one marker for no code, no link and an empty list. As a code (index 3840 at width 12)
// it decodes to nothing and makes the next code add no entries.
constexpr Code NO_CODE = 4096;
// An entry code is 256 + an index of at most 12 bits, so codes read from a stream are at most this.
constexpr int MAX_CODE_WIDTH = 12;
constexpr Code MAX_READ_CODE = FIRST_ENTRY_CODE + (1 << MAX_CODE_WIDTH) - 1;  // 4351
// No string is longer than this: an entry is made only while the previous string plus one
// byte fits. It is also the size of the decode stack.
constexpr int MAX_STRING_LENGTH = 100;
// A literal code is its flag bit and 8 bits of byte.
constexpr int LITERAL_CODE_BITS = 9;
// A member starts with its declared size: 4 bytes, little-endian.
constexpr int DECLARED_SIZE_BYTES = 4;
// The width of the first code's index, and the entry count at which it first grows.
constexpr int INITIAL_CODE_WIDTH = 1;
constexpr int INITIAL_WIDTH_THRESHOLD = 2;

static_assert(ENTRY_COUNT < (1 << MAX_CODE_WIDTH), "the entry count never needs a 13th bit");
static_assert(NO_CODE == FIRST_ENTRY_CODE + ENTRY_COUNT, "NO_CODE is index 3840 at width 12");
static_assert(INITIAL_WIDTH_THRESHOLD == 1 << INITIAL_CODE_WIDTH, "the threshold is 2^width");

// The width rule, once before every code is read or written: the width grows by one as soon as
// the entry count (nextFreeCode - 256) reaches the threshold, which then doubles. A single test,
// not a loop: one code adds at most as many entries as were made before it, plus one, so the
// width never falls more than one step behind. True when the width grew.
inline bool ApplyWidthRule(Code nextFreeCode, int& codeWidth, int& widthThreshold) {
  if (nextFreeCode - FIRST_ENTRY_CODE < widthThreshold) return false;
  widthThreshold *= 2;
  ++codeWidth;
  return true;
}

}  // namespace zorva
