// Most-significant-bit-first writing of a code bit stream, the mirror of the BitReader.
#pragma once

#include <cstdint>

#include "codec/byte_streams.h"

namespace zorva {

class BitWriter {
 public:
  explicit BitWriter(ByteWriter& out) : out_(out) {}

  // Appends the low n bits of value (n at most 25), first bit most significant.
  void Put(uint32_t value, int n) {
    pending_ = (pending_ << n) | value;
    pendingBits_ += n;
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      out_.WriteByte(uint8_t(pending_ >> pendingBits_));
    }
  }

  // Writes the last partial byte, padded with zero bits; the decoder never reads the padding.
  void Finish() {
    if (pendingBits_ > 0) out_.WriteByte(uint8_t(pending_ << (8 - pendingBits_)));
    pendingBits_ = 0;
  }

 private:
  ByteWriter& out_;
  uint64_t pending_ = 0;  // bits not yet written are its low pendingBits_ bits
  int pendingBits_ = 0;
};

}  // namespace zorva
