// The bit order of the code stream, on the reference decoder's bit reader, which takes a byte
// only when it needs a bit. The codec's decoder is held to the same order by its agreement with
// the reference decoder on every member.
#include <gtest/gtest.h>

#include <vector>

#include "tests/codec/reference_decoder.h"

namespace zorva {
namespace {

// One read: a single bit (bits == 0) or ReadBits of `bits`, and the value it must give.
struct Read {
  int bits;
  uint32_t expected;
};

struct BitCase {
  const char* name;
  std::vector<uint8_t> input;
  std::vector<Read> reads;
  uint64_t bytesConsumed;  // after the last read
};

TEST(ReferenceBitReader, ReadsMostSignificantBitFirst) {
  const BitCase cases[] = {
      {"eight single bits of A5",
       {0xA5},
       {{0, 1}, {0, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 1}},
       1},
      {"3, 8 then 5 bits", {0xB7, 0x1C}, {{3, 5}, {8, 184}, {5, 28}}, 2},
      {"6 bits then 12 across three bytes", {0x03, 0xC3, 0xC0}, {{6, 0}, {12, 3855}}, 3},
      {"a bit, 12 bits, 3 bits", {0x12, 0x34}, {{0, 0}, {12, 582}, {3, 4}}, 2},
      {"8 bits read one byte only", {0x12, 0x34}, {{8, 18}}, 1},
      {"two bytes of 8 bits", {0x12, 0x34}, {{8, 18}, {8, 52}}, 2},
      {"past the end every bit is one", {0x00}, {{8, 0}, {0, 1}, {12, 4095}, {0, 1}, {5, 31}}, 1},
      {"empty input reads ones", {}, {{0, 1}, {8, 255}, {12, 4095}}, 0},
  };
  for (const BitCase& c : cases) {
    SCOPED_TRACE(c.name);
    reference::ByteSource in(c.input.data(), c.input.size());
    reference::BitReader reader;
    for (const Read& r : c.reads) {
      uint32_t got = r.bits == 0 ? uint32_t(reader.ReadBit(in)) : reader.ReadBits(in, r.bits);
      EXPECT_EQ(got, r.expected) << "reading " << r.bits << " bits";
    }
    EXPECT_EQ(in.BytesRead(), c.bytesConsumed);
  }
}

TEST(ReferenceBitReader, ResetStartsOnAFreshByte) {
  const uint8_t bytes[] = {0xF0, 0x0F};
  reference::ByteSource in(bytes, sizeof bytes);
  reference::BitReader reader;
  EXPECT_EQ(reader.ReadBits(in, 3), 7u);
  reader.Reset();
  EXPECT_EQ(reader.bitsLeft, 0);
  EXPECT_EQ(reader.current, 0u);
  EXPECT_EQ(reader.ReadBits(in, 8), 0x0Fu);  // the rest of 0xF0 is dropped
}

}  // namespace
}  // namespace zorva
