#include "codec/decode_loop.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "codec/codec_format.h"

namespace zorva {
namespace {

using Record = DecodingDictionary::Record;
constexpr Code LIST_END = DecodingDictionary::LIST_END;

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

#if defined(__GNUC__)
#define PREFETCH_NEXT_TAKE_OVER(rec, children, next)        \
  do {                                                      \
    __builtin_prefetch(&(children)[(rec)[next].parent], 1); \
    __builtin_prefetch(&(rec)[(rec)[next].newer], 1);       \
  } while (0)
#else
#define PREFETCH_NEXT_TAKE_OVER(rec, children, next) ((void)0)
#endif

// Writes a whole record with one store.
inline void StoreRecord(Record& r, Code parent, Code older, Code newer, uint32_t suffix,
                        uint32_t length) {
  static_assert(offsetof(Record, parent) == 0 && offsetof(Record, older) == 2 &&
                    offsetof(Record, newer) == 4 && offsetof(Record, suffix) == 6 &&
                    offsetof(Record, length) == 7,
                "the packed layout below");
  uint64_t v = uint64_t(uint32_t(parent) | uint32_t(older) << 16) |
               uint64_t(uint32_t(newer) | suffix << 16 | length << 24) << 32;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&r, &v, sizeof r);
#else
  r = Record{uint16_t(parent), uint16_t(older), uint16_t(newer), uint8_t(suffix), uint8_t(length)};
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
    if (nextFree - FIRST_ENTRY_CODE >= threshold) {
      threshold *= 2;
      ++width;
    }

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

    // Spell the string back to front along the parent chain, and move each entry on it to the
    // most recent end of the recency list, the code first and its topmost entry ancestor last.
    // Each move is an unconditional unlink and append: in the circular list that is right even
    // for the entry that is the tail already, and it costs fewer cycles than branching on
    // whether a node is in place. The appended node's `newer` is left for the next append to
    // write (nothing reads it before that), and the last one's and the sentinel's are written
    // once after the walk: four stores per entry. A literal has no entries on its chain.
    const int length = rec[code].length;
    {
      uint8_t* dst = op + length;
      Code node = code;
      Code tail = rec[LIST_END].older;
      // Only the code itself can be the tail: every later node is appended after its child.
      const Code codeOlder = rec[code].older;  // read either way, so the choice needs no branch
      tail = tail == code ? codeOlder : tail;
      for (int entriesLeft = length - 1; entriesLeft > 0; --entriesLeft) {
        const Record r = rec[node];
        *--dst = r.suffix;
        rec[r.older].newer = r.newer;
        rec[r.newer].older = r.older;
        rec[tail].newer = uint16_t(node);
        rec[node].older = uint16_t(tail);
        tail = node;
        node = r.parent;
      }
      rec[tail].newer = uint16_t(LIST_END);
      rec[LIST_END].older = uint16_t(tail);
      *--dst = uint8_t(node);  // the literal at the root
      assert(dst == op);
    }

    // New entries: prev's string followed by each byte of this string that prev has no child
    // for yet, among the first MAX_STRING_LENGTH - prevLength bytes. Each goes into the recency
    // list just before prev when prev is an entry, else at the most recent end, which in the
    // circular list is just before the sentinel.
    if (prev != NO_CODE) {
      int limit = length < MAX_STRING_LENGTH - prevLength ? length : MAX_STRING_LENGTH - prevLength;
      uint64_t* const row = children[prev];
      const Code anchor = prev >= FIRST_ENTRY_CODE ? prev : LIST_END;
      const uint32_t newLength = uint32_t(prevLength + 1);
      // The head in a register: consecutive take-overs follow one another along the list, and
      // reading it back through the sentinel's store would put a store-to-load delay on that
      // path. The sentinel's link is still written every time.
      Code head = rec[LIST_END].newer;
      for (int k = 0; k < limit; ++k) {
        const uint32_t b = op[k];
        uint64_t& word = row[b >> 6];
        if ((word >> (b & 63)) & 1) continue;
        Code c;
        if (nextFree < DICTIONARY_SIZE) {
          c = nextFree++;
          std::memset(children[c], 0, sizeof children[c]);
        } else {
          // Take over the least recently used entry, the head; it is always a leaf.
          c = head;
          if (c == prev) break;
          const Code hNewer = rec[c].newer;
          const Code hParent = rec[c].parent;
          const uint32_t hSuffix = rec[c].suffix;
          head = hNewer;
          rec[LIST_END].newer = uint16_t(hNewer);
          rec[hNewer].older = uint16_t(LIST_END);
          children[hParent][hSuffix >> 6] &= ~(uint64_t(1) << (hSuffix & 63));
          // The least recently used entries are cold: fetch what the next take-over touches.
          PREFETCH_NEXT_TAKE_OVER(rec, children, hNewer);
          ++takeOvers;
        }
        word |= uint64_t(1) << (b & 63);
        const Code after = rec[anchor].older;
        StoreRecord(rec[c], prev, after, anchor, b, newLength);
        rec[after].newer = uint16_t(c);
        rec[anchor].older = uint16_t(c);
        if (after == LIST_END) head = c;  // went in before the head
      }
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
