// The encoder's dictionary: the decoder's own tables, changed only by the same update the
// decoder runs (ExpandCode and AddEntries of code_dictionary.h), plus the index of which code is
// the child of (parent, byte) that the code choice asks.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/code_dictionary.h"
#include "codec/match_finder.h"
#include "codec/member_format.h"

namespace zorva {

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
  Code Find(const CodeDictionary::Record* rec, Code parentCode, uint32_t byte) const {
    const uint32_t key = Key(parentCode, byte);
    const uint32_t first = bucket_[Home(key)];
    if (first == EMPTY_BUCKET) return NO_CODE;
    if (first >> CODE_BITS == key) return Code(first & CODE_MASK);
    for (uint32_t c = next_[first & CODE_MASK]; c != EMPTY; c = next_[c]) {
      const CodeDictionary::Record& r = rec[c];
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
  void Detach(const CodeDictionary::Record* rec, Code code, Code parentCode, uint32_t byte) {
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

struct EncodingDictionary : CodeDictionary {
  // Prepares a new member, as the decoder's Reset does, with an empty child index.
  void Reset() {
    CodeDictionary::Reset();
    childIndex.Reset();
  }

  // The child of parentCode whose last byte is `byte`, or NO_CODE, in constant time.
  Code LookupChild(Code parentCode, int byte) const {
    Code child = childIndex.Find(records, parentCode, uint32_t(byte));
    assert((child != NO_CODE) == HasChild(parentCode, byte));
    return child;
  }

  // Told of every code the encoder chooses, before the dictionary learns from it: the input at
  // the code's position, how much of it there is, and the choice. Nothing to do here; a test's
  // dictionary derived from this one checks the encoder's own loop through it.
  void CodeChosen(const uint8_t* /*at*/, size_t /*available*/, const CodeChoice& /*choice*/) {}

  ChildIndex childIndex;
};

}  // namespace zorva
