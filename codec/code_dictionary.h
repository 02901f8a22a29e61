// The code dictionary: what every code of a member means, learned while the member is read
// (the rules are in member_format.h). There is one dictionary in the codec: the decoder keeps it
// while it reads codes, the encoder while it writes them, and both change it only through
// ExpandCode and AddEntries below, so the two sides make the same entries under the same codes,
// refresh the same recency order and take over the same codes.
//
// The tables are laid out for the decode loop:
// - one 8-byte record per code (parent, both recency links, last byte, string length), so the
//   walk along a code's chain touches one cache line per node, and 4096 records fit in 32 KB;
// - a stored length per code, so a string is written back to front straight into the output;
// - child existence as one bit per (parent, byte): the decoder only asks whether prev already has
//   a child for a byte, never which code it is, and a bit test beats a search, while a take-over
//   clears one bit. The encoder, which must know which code the child is, keeps a child index of
//   its own beside the tables (encoding_dictionary.h), told of every attach and detach;
// - the recency list is circular through a sentinel record at index NO_CODE, so unlinking and
//   inserting never branch on the list's ends: head is the sentinel's `newer`, tail its `older`.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codec/member_format.h"

namespace zorva {

struct CodeDictionary {
  // The sentinel of the recency list; its record is never a code's.
  static constexpr Code LIST_END = NO_CODE;
  // One row of child bits per code (and the sentinel): bit b of row p is set when p has a child
  // whose last byte is b. The words are the machine's own, so that a 32-bit target tests, sets and
  // clears a bit with single-word shifts.
  using ChildWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
  static constexpr int CHILD_WORD_BITS = 8 * int(sizeof(ChildWord));
  static constexpr int CHILD_WORDS = 256 / CHILD_WORD_BITS;
  using ChildRow = ChildWord[CHILD_WORDS];
  // The word of a row that holds byte b's bit, and the bit's place in it.
  static constexpr uint32_t WordOf(uint32_t byte) { return byte / CHILD_WORD_BITS; }
  static constexpr ChildWord BitOf(uint32_t byte) {
    return ChildWord(1) << (byte % CHILD_WORD_BITS);
  }

  struct Record {
    uint16_t parent;  // the string less its last byte; NO_CODE for literals
    uint16_t older;   // recency neighbour towards the head; LIST_END at the head
    uint16_t newer;   // recency neighbour towards the tail; LIST_END at the tail
    uint8_t suffix;   // the last byte of the string
    uint8_t length;   // bytes in the string, 1..100
  };
  static_assert(sizeof(Record) == 8, "eight records to a cache line");
  static_assert(MAX_STRING_LENGTH <= 255, "a length fits its byte");

  // Prepares a new member: literals without children, no entries, the initial width.
  void Reset();

  Code Head() const { return records[LIST_END].newer; }
  bool HasChild(Code parentCode, int byte) const {
    return (children[parentCode][WordOf(uint32_t(byte))] & BitOf(uint32_t(byte))) != 0;
  }
  // Whether a code read from a stream may be decoded now: a literal, an entry that exists, or
  // NO_CODE.
  bool IsValidCode(Code code) const { return code < nextFreeCode || code == NO_CODE; }

  // Indexed by code; records[NO_CODE] is the recency sentinel. Every link and parent stored is a
  // code below 4096 or NO_CODE, so no index ever leaves the tables.
  Record records[DICTIONARY_SIZE + 1];
  ChildRow children[DICTIONARY_SIZE + 1];

  Code nextFreeCode;   // lowest entry code not yet handed out, 256..4096
  int codeWidth;       // bits of an entry code's index, 1..12
  int widthThreshold;  // entry count at which the width grows next: 2, 4, ... 4096
  uint32_t takeOvers;  // entries whose code was taken over since Reset
};

// The child index the decoder needs: none beyond the dictionary's child bits. AddEntries tells
// its Index of every entry attached to or detached from its parent; the encoder's keeps which
// code is the child of (parent, byte).
struct NoChildIndex {
  void Attach(Code /*code*/, Code /*parentCode*/, uint32_t /*byte*/) {}
  void Detach(const CodeDictionary::Record* /*rec*/, Code /*code*/, Code /*parentCode*/,
              uint32_t /*byte*/) {}
};

// Writes the string of `code` (a valid code other than NO_CODE) to out[0, length) and returns
// its length. The string is spelled back to front along the parent chain while each entry on
// the chain moves to the most recent end of the recency list, the code first and its topmost
// entry ancestor last.
//
// Each move is an unconditional unlink and append: in the circular list that is right even for
// the entry that is the tail already, and it costs fewer cycles than branching on whether a
// node is in place. The appended node's `newer` is left for the next append to write (nothing
// reads it before that), and the last one's and the sentinel's are written once after the
// walk: four stores per entry. A literal has no entries on its chain.
inline int ExpandCode(CodeDictionary::Record* rec, Code code, uint8_t* out) {
  using Record = CodeDictionary::Record;
  constexpr Code LIST_END = CodeDictionary::LIST_END;
  const int length = rec[code].length;
  uint8_t* dst = out + length;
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
  assert(dst == out);
  return length;
}

#if defined(__GNUC__)
#define ZORVA_PREFETCH_TAKE_OVER(rec, children, next)       \
  do {                                                      \
    __builtin_prefetch(&(children)[(rec)[next].parent], 1); \
    __builtin_prefetch(&(rec)[(rec)[next].newer], 1);       \
  } while (0)
#else
#define ZORVA_PREFETCH_TAKE_OVER(rec, children, next) ((void)0)
#endif

// Writes a whole record with one store.
inline void StoreRecord(CodeDictionary::Record& r, Code parent, Code older, Code newer,
                        uint32_t suffix, uint32_t length) {
  using Record = CodeDictionary::Record;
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

// The entries learned after `prev` (not NO_CODE), whose string has prevLength bytes, when the
// next code's string is string[0, length): prev's string followed by each byte of this string
// that prev has no child for yet, among the first MAX_STRING_LENGTH - prevLength bytes. Each
// goes into the recency list just before prev when prev is an entry, else at the most recent
// end, which in the circular list is just before the sentinel. Once all codes are handed out, a
// new entry takes over the least recently used one, the head, which is always a leaf; the
// learning stops when that would be prev itself.
template <class Index>
inline void AddEntries(CodeDictionary::Record* rec, CodeDictionary::ChildRow* children,
                       Index& index, Code& nextFree, uint32_t& takeOvers, Code prev, int prevLength,
                       const uint8_t* string, int length) {
  constexpr Code LIST_END = CodeDictionary::LIST_END;
  const int limit =
      length < MAX_STRING_LENGTH - prevLength ? length : MAX_STRING_LENGTH - prevLength;
  using Dict = CodeDictionary;
  Dict::ChildWord* const row = children[prev];
  const Code anchor = prev >= FIRST_ENTRY_CODE ? prev : LIST_END;
  const uint32_t newLength = uint32_t(prevLength + 1);
  // The head in a register: consecutive take-overs follow one another along the list, and
  // reading it back through the sentinel's store would put a store-to-load delay on that path.
  // The sentinel's link is still written every time.
  Code head = rec[LIST_END].newer;
  for (int k = 0; k < limit; ++k) {
    const uint32_t b = string[k];
    Dict::ChildWord& word = row[Dict::WordOf(b)];
    if ((word & Dict::BitOf(b)) != 0) continue;
    Code c;
    if (nextFree < DICTIONARY_SIZE) {
      c = nextFree++;
      std::memset(children[c], 0, sizeof children[c]);
    } else {
      c = head;
      if (c == prev) break;
      const Code hNewer = rec[c].newer;
      const Code hParent = rec[c].parent;
      const uint32_t hSuffix = rec[c].suffix;
      head = hNewer;
      rec[LIST_END].newer = uint16_t(hNewer);
      rec[hNewer].older = uint16_t(LIST_END);
      children[hParent][Dict::WordOf(hSuffix)] &= ~Dict::BitOf(hSuffix);
      index.Detach(rec, c, hParent, hSuffix);
      // The least recently used entries are cold: fetch what the next take-over touches.
      ZORVA_PREFETCH_TAKE_OVER(rec, children, hNewer);
      ++takeOvers;
    }
    word |= Dict::BitOf(b);
    index.Attach(c, prev, b);
    const Code after = rec[anchor].older;
    StoreRecord(rec[c], prev, after, anchor, b, newLength);
    rec[after].newer = uint16_t(c);
    rec[anchor].older = uint16_t(c);
    if (after == LIST_END) head = c;  // went in before the head
  }
}

}  // namespace zorva
