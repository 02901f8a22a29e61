// Most-significant-bit-first reading of a member's code bit stream.
#pragma once

#include <cstdint>

#include "codec/byte_streams.h"

namespace zorva {

// Each byte is delivered from bit 7 down to bit 0, and a value of n bits is assembled with
// its first bit most significant. A byte is read only when a bit is needed and none is left.
// Past the end of the input every bit reads as 1: the byte read then gives -1, which makes
// `current` all ones.
class BitReader {
 public:
  BitReader() { Reset(); }

  void Reset() {
    bitsLeft = 0;
    current = 0;
  }

  // The next bit, 0 or 1.
  int ReadBit(ByteReader& stream) {
    if (--bitsLeft >= 0) return int((current >> bitsLeft) & 1u);
    bitsLeft = 7;
    current = uint32_t(stream.ReadByte());
    return int((current >> 7) & 1u);
  }

  // The next n bits (1 to 12) as an unsigned number, the first bit read most significant.
  uint32_t ReadBits(ByteReader& stream, int n) {
    uint32_t result = 0;
    while (n > bitsLeft) {
      n -= bitsLeft;
      result |= (current & ((1u << bitsLeft) - 1u)) << n;
      current = uint32_t(stream.ReadByte());
      bitsLeft = 8;
    }
    bitsLeft -= n;
    return result | ((current >> bitsLeft) & ((1u << n) - 1u));
  }

  int bitsLeft;      // bits of `current` not yet delivered, 0 to 7 between calls
  uint32_t current;  // the last byte read, or all ones once the input has ended
};

}  // namespace zorva
