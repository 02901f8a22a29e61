// Most-significant-bit-first writing of a code bit stream, the order in which the decoder reads it.
#pragma once

#include <cstdint>

#include "codec/byte_streams.h"

namespace zorva {

class BitWriter {
 public:
  // The most bits one Put may take: with fewer than WORD_BITS pending, the sum still fits the
  // 64-bit accumulator.
  static constexpr int MAX_PUT_BITS = 25;

  explicit BitWriter(ByteWriter& out) : out_(out) {}

  // Appends the low n bits of value (n at most MAX_PUT_BITS), first bit most significant. Bits
  // go out four bytes at a time, so a code costs one shift and one test most of the time.
  void Put(uint32_t value, int n) {
    pending_ = (pending_ << n) | value;
    pendingBits_ += n;
    if (pendingBits_ >= WORD_BITS) {
      pendingBits_ -= WORD_BITS;
      uint32_t word = uint32_t(pending_ >> pendingBits_);
      uint8_t* at = out_.Reserve(4);
      at[0] = uint8_t(word >> 24);
      at[1] = uint8_t(word >> 16);
      at[2] = uint8_t(word >> 8);
      at[3] = uint8_t(word);
      out_.Commit(4);
    }
  }

  // Writes the bits still pending, the last byte padded with zero bits; the decoder never reads
  // the padding.
  void Finish() {
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      out_.WriteByte(uint8_t(pending_ >> pendingBits_));
    }
    if (pendingBits_ > 0) out_.WriteByte(uint8_t(pending_ << (8 - pendingBits_)));
    pendingBits_ = 0;
  }

 private:
  static constexpr int WORD_BITS = 32;
  static_assert(WORD_BITS - 1 + MAX_PUT_BITS <= 64, "pending bits fit the accumulator");

  ByteWriter& out_;
  uint64_t pending_ = 0;  // bits not yet written are its low pendingBits_ bits
  int pendingBits_ = 0;   // 0..31 between calls
};

}  // namespace zorva
