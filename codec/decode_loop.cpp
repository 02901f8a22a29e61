#include "codec/decode_loop.h"

#include <cstddef>
#include <cstring>

#include "codec/codec_format.h"
#include "codec/dictionary_update.h"

namespace zorva {
namespace {

using Record = DecodingDictionary::Record;

// The widest code: a flag bit and a 12-bit index. The accumulator is refilled below this.
constexpr int MAX_CODE_BITS = 1 + MAX_CODE_WIDTH;
// A refill leaves at least this many bits, which covers a code.
constexpr int REFILLED_BITS = 56;
static_assert(MAX_CODE_BITS <= REFILLED_BITS, "one refill covers the widest code");
// The output block must hold the longest string after the flush check.
static_assert(ByteWriter::BUFFER_SIZE >= MAX_STRING_LENGTH, "a string fits an empty block");

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(v);
#else
  return v;
#endif
}

}  // namespace

// The loop keeps the bit accumulator, the input and output cursors, the width and the entry
// counter in locals, and writes them back once at the end.
//
// Bit accumulator: `acc` holds `bits` unread bits at its top, the next one in bit 63. Below them
// it may hold a few bits of the following byte from the last 8-byte load; those equal what the
// next load brings, so OR-ing that in leaves them right. Eight bytes are loaded at once while the
// input block has that many; near its end single bytes are taken through the ByteReader, which
// moves on to the next block, and past the input's end each byte reads as 0xFF, so every bit
// there is 1, exactly as the BitReader gives it.
//
// Output: every string is written straight into the ByteWriter's block, back to front from the
// stored length, while the chain's entries are moved to the most recent end of the list. The
// block is flushed before a code whenever fewer than MAX_STRING_LENGTH bytes are free in it.
DecodeLoopResult DecodeLoop(DecodingDictionary& dict, ByteReader& in, ByteWriter& out,
                            uint32_t declaredSize) {
  Record* const rec = dict.records;
  uint64_t(*const children)[DecodingDictionary::CHILD_WORDS] = dict.children;
  Code nextFree = dict.nextFreeCode;
  int width = dict.codeWidth;
  int threshold = dict.widthThreshold;
  uint32_t takeOvers = dict.takeOvers;
  NoChildIndex noIndex;

  const uint64_t consumedAtStart = in.BytesConsumed();
  const uint8_t* ip = in.Cursor();
  const uint8_t* inEnd = in.BlockEnd();
  uint64_t acc = 0;
  int bits = 0;
  uint64_t phantomBytes = 0;  // 0xFF bytes taken in past the input's end

  uint8_t* op = out.Cursor();
  uint8_t* outEnd = out.BlockEnd();

  Code prev = NO_CODE;
  int prevLength = 0;
  uint64_t produced = 0;
  bool badCode = false;

  while (produced < declaredSize) {
    // The width rule, once per code: grows by one when the entry count reaches the threshold.
    ApplyWidthRule(nextFree, width, threshold);

    // Refill before every code: cheaper than a mispredicted test of whether it is needed.
    if (size_t(inEnd - ip) >= sizeof(uint64_t)) {
      acc |= LoadBigEndian64(ip) >> bits;
      ip += (63 - bits) >> 3;
      bits |= REFILLED_BITS;
    } else if (bits < MAX_CODE_BITS) {
      in.SetCursor(ip);
      while (bits <= REFILLED_BITS) {
        int byte = in.ReadByte();
        if (byte < 0) {
          byte = 0xFF;
          ++phantomBytes;
        }
        acc |= uint64_t(byte) << (REFILLED_BITS - bits);
        bits += 8;
      }
      ip = in.Cursor();
      inEnd = in.BlockEnd();
    }

    // A code: the flag bit, then 8 bits of literal or `width` bits of entry index. Both readings
    // are made and one is chosen, without a branch.
    const bool isEntry = (acc >> 63) != 0;
    const Code literal = Code(acc >> (64 - LITERAL_CODE_BITS));
    const Code entry = FIRST_ENTRY_CODE + Code((acc << 1) >> (64 - width));
    const Code code = isEntry ? entry : literal;
    const int codeBits = isEntry ? 1 + width : LITERAL_CODE_BITS;
    acc <<= codeBits;
    bits -= codeBits;
    if (code >= nextFree && code != NO_CODE) {
      badCode = true;
      break;
    }
    if (code == NO_CODE) {  // writes nothing; the next code makes no entries
      prev = NO_CODE;
      prevLength = 0;
      continue;
    }

    if (size_t(outEnd - op) < size_t(MAX_STRING_LENGTH)) {
      out.SetCursor(op);
      out.Flush();
      op = out.Cursor();
      outEnd = out.BlockEnd();
    }

    // The shared dictionary update, as the encoder runs it: spell the string into the output
    // while refreshing its chain's recency, then learn the entries after prev.
    const int length = ExpandCode(rec, code, op);
    if (prev != NO_CODE) {
      AddEntries(rec, children, noIndex, nextFree, takeOvers, prev, prevLength, op, length);
    }

    op += length;
    produced += uint64_t(length);
    prev = code;
    prevLength = length;
  }

  out.SetCursor(op);
  in.SetCursor(ip);
  dict.nextFreeCode = nextFree;
  dict.codeWidth = width;
  dict.widthThreshold = threshold;
  dict.takeOvers = takeOvers;

  DecodeLoopResult result;
  result.badCode = badCode;
  result.produced = produced;
  uint64_t realBytes = in.BytesConsumed() - consumedAtStart;
  result.bitsConsumed = 8 * (realBytes + phantomBytes) - uint64_t(bits);
  result.bytesAvailable = realBytes;
  return result;
}

}  // namespace zorva
