// The rules of the compressed member format, as named constants.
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

static_assert(ENTRY_COUNT < (1 << MAX_CODE_WIDTH), "the entry count never needs a 13th bit");
static_assert(NO_CODE == FIRST_ENTRY_CODE + ENTRY_COUNT, "NO_CODE is index 3840 at width 12");

}  // namespace zorva
