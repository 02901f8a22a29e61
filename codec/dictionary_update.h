// The dictionary update that both sides of the codec run for every code: the decoder after
// reading a code, the encoder after writing one. There is one copy of it, here, so the two
// cannot drift apart: they make the same entries under the same codes, refresh the same recency
// order and take over the same codes.
//
// The functions work on the tables of a DecodingDictionary, with the counters that change for
// every code passed in by reference so that a caller keeps them in registers across its loop.
// They are templated on a child-index policy, told of every entry attached to or detached from
// its parent:
// - NoChildIndex (the decoder): the dictionary's child bits answer everything the decoder asks,
//   whether prev already has a child for a byte; it keeps nothing else and costs nothing.
// - ChildIndex (the encoder): also keeps which code is the child of (parent, byte), in constant
//   time, for the match finder.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/codec_format.h"
#include "codec/decoding_dictionary.h"

namespace zorva {

// The child index the decoder needs: none beyond the dictionary's child bits.
struct NoChildIndex {
  void Attach(Code /*code*/, Code /*parentCode*/, uint32_t /*byte*/) {}
  void Detach(const DecodingDictionary::Record* /*rec*/, Code /*code*/, Code /*parentCode*/,
              uint32_t /*byte*/) {}
};

// The child of (parent, byte) as a code, by a chained hash: a bucket per hash value holding the
// first code of its chain together with that code's key, and a link per code to the next code of
// the same bucket, whose key is read from its record. Chains are short, so most lookups are
// answered by the bucket alone, one load. An attach pushes onto the bucket; a detach (a
// take-over, which always takes a leaf) unlinks from it. Measured on installer payloads: level 2
// about 30 % faster than with open addressing (whose take-overs walk whole probe runs by
// backward shift) and about 13 % faster again with the key in the bucket; level 1 alike.
class ChildIndex {
 public:
  static constexpr int BUCKET_BITS = 14;
  static constexpr uint32_t BUCKET_COUNT = 1u << BUCKET_BITS;
  static_assert(BUCKET_COUNT >= 4 * ENTRY_COUNT, "chains stay short");

  // Empties the index: a new member starts with literals only, which are no one's child.
  void Reset() { std::memset(bucket_, 0, sizeof bucket_); }

  // The child of parentCode whose last byte is `byte`, or NO_CODE. The chain's first code is
  // told by its bucket alone, which holds its key too; later ones by their records.
  Code Find(const DecodingDictionary::Record* rec, Code parentCode, uint32_t byte) const {
    const uint32_t key = Key(parentCode, byte);
    const uint32_t first = bucket_[Home(key)];
    if (first == EMPTY_BUCKET) return NO_CODE;
    if (first >> CODE_BITS == key) return Code(first & CODE_MASK);
    for (uint32_t c = next_[first & CODE_MASK]; c != EMPTY; c = next_[c]) {
      const DecodingDictionary::Record& r = rec[c];
      if (r.parent == uint32_t(parentCode) && r.suffix == byte) return Code(c);
    }
    return NO_CODE;
  }

  // Brings the bucket that Find(parentCode, byte) reads first into the cache.
  void Prefetch(Code parentCode, uint32_t byte) const {
#if defined(__GNUC__)
    __builtin_prefetch(&bucket_[Home(Key(parentCode, byte))]);
#else
    (void)parentCode;
    (void)byte;
#endif
  }

  void Attach(Code code, Code parentCode, uint32_t byte) {
    const uint32_t key = Key(parentCode, byte);
    uint32_t& head = bucket_[Home(key)];
    next_[code] = head == EMPTY_BUCKET ? uint16_t(EMPTY) : uint16_t(head & CODE_MASK);
    head = key << CODE_BITS | uint32_t(code);
  }

  // Unlinks `code`; the records still hold the keys of every code in the index.
  void Detach(const DecodingDictionary::Record* rec, Code code, Code parentCode, uint32_t byte) {
    uint32_t& head = bucket_[Home(Key(parentCode, byte))];
    const uint32_t after = next_[code];
    if ((head & CODE_MASK) == uint32_t(code)) {
      head = after == EMPTY ? EMPTY_BUCKET
                            : Key(rec[after].parent, rec[after].suffix) << CODE_BITS | after;
      return;
    }
    uint16_t* link = &next_[head & CODE_MASK];
    while (*link != uint16_t(code)) {
      assert(*link != EMPTY);
      link = &next_[*link];
    }
    *link = uint16_t(after);
  }

 private:
  static constexpr uint32_t EMPTY = 0xFFFF;  // the end of a chain
  // A bucket: its first code's key above the code's 12 bits; entry codes are 256 and up, so a
  // bucket in use is never 0.
  static constexpr int CODE_BITS = 12;
  static constexpr uint32_t CODE_MASK = (1u << CODE_BITS) - 1;
  static constexpr uint32_t EMPTY_BUCKET = 0;
  static_assert(DICTIONARY_SIZE == 1 << CODE_BITS, "codes fit their bits");

  static uint32_t Key(Code parentCode, uint32_t byte) {
    return uint32_t(parentCode) << 8 | byte;
  }
  static uint32_t Home(uint32_t key) {
    return (key * 2654435761u) >> (32 - BUCKET_BITS);
  }

  uint32_t bucket_[BUCKET_COUNT];   // first code of each chain with its key, or EMPTY_BUCKET
  uint16_t next_[DICTIONARY_SIZE];  // next code in its chain, or EMPTY
};

// The width rule, once before every code is read or written: the width grows by one as soon as
// the entry count reaches the threshold. True when it grew.
inline bool ApplyWidthRule(Code nextFree, int& width, int& threshold) {
  if (nextFree - FIRST_ENTRY_CODE < threshold) return false;
  threshold *= 2;
  ++width;
  return true;
}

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
inline int ExpandCode(DecodingDictionary::Record* rec, Code code, uint8_t* out) {
  using Record = DecodingDictionary::Record;
  constexpr Code LIST_END = DecodingDictionary::LIST_END;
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
inline void StoreRecord(DecodingDictionary::Record& r, Code parent, Code older, Code newer,
                        uint32_t suffix, uint32_t length) {
  using Record = DecodingDictionary::Record;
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
inline void AddEntries(DecodingDictionary::Record* rec,
                       uint64_t (*children)[DecodingDictionary::CHILD_WORDS], Index& index,
                       Code& nextFree, uint32_t& takeOvers, Code prev, int prevLength,
                       const uint8_t* string, int length) {
  constexpr Code LIST_END = DecodingDictionary::LIST_END;
  const int limit =
      length < MAX_STRING_LENGTH - prevLength ? length : MAX_STRING_LENGTH - prevLength;
  uint64_t* const row = children[prev];
  const Code anchor = prev >= FIRST_ENTRY_CODE ? prev : LIST_END;
  const uint32_t newLength = uint32_t(prevLength + 1);
  // The head in a register: consecutive take-overs follow one another along the list, and
  // reading it back through the sentinel's store would put a store-to-load delay on that path.
  // The sentinel's link is still written every time.
  Code head = rec[LIST_END].newer;
  for (int k = 0; k < limit; ++k) {
    const uint32_t b = string[k];
    uint64_t& word = row[b >> 6];
    if ((word >> (b & 63)) & 1) continue;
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
      children[hParent][hSuffix >> 6] &= ~(uint64_t(1) << (hSuffix & 63));
      index.Detach(rec, c, hParent, hSuffix);
      // The least recently used entries are cold: fetch what the next take-over touches.
      ZORVA_PREFETCH_TAKE_OVER(rec, children, hNewer);
      ++takeOvers;
    }
    word |= uint64_t(1) << (b & 63);
    index.Attach(c, prev, b);
    const Code after = rec[anchor].older;
    StoreRecord(rec[c], prev, after, anchor, b, newLength);
    rec[after].newer = uint16_t(c);
    rec[anchor].older = uint16_t(c);
    if (after == LIST_END) head = c;  // went in before the head
  }
}

}  // namespace zorva
