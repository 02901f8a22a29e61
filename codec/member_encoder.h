// The encoder's loop over one member, for the encoding functions of stream_encoder.h and for
// tests that run it over a dictionary that checks it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/byte_streams.h"
#include "codec/code_dictionary.h"
#include "codec/encoding_dictionary.h"
#include "codec/match_finder.h"
#include "codec/member_format.h"
#include "codec/stream_encoder.h"

namespace zorva {

// The level that encodes: values outside MIN_LEVEL..MAX_LEVEL are taken as the nearest.
inline int ClampLevel(int level) {
  return level < MIN_LEVEL ? MIN_LEVEL : level > MAX_LEVEL ? MAX_LEVEL : level;
}

// Level 3 encodes each member twice, by its own search and by level 2's, and keeps the smaller
// (its own on a tie). Over the benchmark sets its own search writes smaller members, but not on
// every file, and a level must never give back what the level below saves: so no member is
// larger than level 2's. 0 for the levels that encode once.
inline int AlsoTriedLevel(int level) {
  return ClampLevel(level) == MAX_LEVEL ? MAX_LEVEL - 1 : 0;
}

// Encodes one member: the declared size, then codes chosen over the decoder's own dictionary
// tables, which it changes by the decoder's own update after every code. `Dictionary` is the
// EncodingDictionary, or in a test one derived from it that checks what the loop asks and does.
template <class Dictionary>
class MemberEncoder {
 public:
  // Input the encoder keeps ahead of its position while more may follow: every string that the
  // deepest level looks at, so that no choice is cut short by the end of a block and a member
  // comes out the same whether it is encoded from memory or from a file.
  static constexpr size_t LOOKAHEAD = CHOICE_WINDOW;

  MemberEncoder(ByteWriter& out, const EncodeOptions& options, Dictionary& dict)
      : out_(out), bits_(out), dict_(dict), level_(ClampLevel(options.level)) {
    if (level_ > 1) chooser_.reset(new LookaheadChooser<Dictionary>);
  }

  void Begin(uint32_t declaredSize) {
    for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) out_.WriteByte(uint8_t(declaredSize >> (8 * i)));
    dict_.Reset();
    prev_ = NO_CODE;
    prevLength_ = 0;
    longestString_ = 1;
  }

  // Encodes the codes that start in data[0, size). Unless `final`, stops while fewer than
  // LOOKAHEAD bytes lie ahead. Returns the number of bytes encoded.
  size_t Encode(const uint8_t* data, size_t size, bool final) {
    size_t end = final ? size : size >= LOOKAHEAD ? size - LOOKAHEAD + 1 : 0;
    if (level_ == 1) {
      return EncodeWith(
          data, size, end,
          [](const Dictionary& dict, const uint8_t* at, size_t available, int, uint64_t& lookups) {
            int limit = available < size_t(MAX_STRING_LENGTH) ? int(available) : MAX_STRING_LENGTH;
            return LongestMatch(dict, at, limit, lookups);
          });
    }
    LookaheadChooser<Dictionary>& chooser = *chooser_;
    int steps = level_ - 1;
    return EncodeWith(data, size, end,
                      [&chooser, steps](const Dictionary& dict, const uint8_t* at, size_t available,
                                        int longestString, uint64_t& lookups) {
                        return chooser.Choose(dict, at, available, steps, longestString, lookups);
                      });
  }

  void Finish() { bits_.Finish(); }

  uint64_t codes() const { return codes_; }
  uint64_t takeOvers() const { return dict_.takeOvers; }
  uint64_t lookups() const { return lookups_; }

 private:
  // The loop over the codes that start before `end`: choose a code, write it, and update the
  // dictionary exactly as the decoder will on reading it, by the same functions. The state it
  // changes for every code is kept in locals and stored back at the end; the code width, which
  // the choice reads, is stored whenever it grows.
  template <class Choose>
  size_t EncodeWith(const uint8_t* data, size_t size, size_t end, Choose choose) {
    Dictionary& dict = dict_;
    CodeDictionary::Record* const rec = dict.records;
    CodeDictionary::ChildRow* const children = dict.children;
    ChildIndex& index = dict.childIndex;
    BitWriter& bits = bits_;
    Code nextFree = dict.nextFreeCode;
    int width = dict.codeWidth;
    int threshold = dict.widthThreshold;
    uint32_t takeOvers = dict.takeOvers;
    Code prev = prev_;
    int prevLength = prevLength_;
    int longestString = longestString_;
    uint64_t lookups = 0;
    uint64_t codes = 0;
    uint8_t spelled[MAX_STRING_LENGTH];
    size_t pos = 0;
    while (pos < end) {
      if (ApplyWidthRule(nextFree, width, threshold)) dict.codeWidth = width;
      const uint8_t* at = data + pos;
      CodeChoice choice = choose(dict, at, size - pos, longestString, lookups);
      dict.CodeChosen(at, size - pos, choice);
      Code code = choice.code;
      if (code < FIRST_ENTRY_CODE) {
        bits.Put(uint32_t(code), LITERAL_CODE_BITS);  // flag 0, then the byte
      } else {
        uint32_t codeIndex = uint32_t(code - FIRST_ENTRY_CODE);
        assert(codeIndex < (1u << width));
        bits.Put((1u << width) | codeIndex, 1 + width);
      }
      // What the next code needs first, fetched while this one's update runs: the row of child
      // bits its learning tests, and the index slot of its match's first lookup.
#if defined(__GNUC__)
      __builtin_prefetch(children[code]);
#endif
      if (size - pos > size_t(choice.length) + 1)
        index.Prefetch(at[choice.length], at[choice.length + 1]);
      int expanded = ExpandCode(rec, code, spelled);
      assert(expanded == choice.length && std::memcmp(spelled, at, size_t(expanded)) == 0);
      (void)expanded;
      if (prev != NO_CODE) {
        AddEntries(rec, children, index, nextFree, takeOvers, prev, prevLength, at, choice.length);
        // Entries made now are prev's string plus one byte: no string in the dictionary is
        // longer than the longest such length so far.
        if (prevLength + 1 > longestString) longestString = prevLength + 1;
      }
      prev = code;
      prevLength = choice.length;
      pos += size_t(choice.length);
      ++codes;
    }
    dict.nextFreeCode = nextFree;
    dict.codeWidth = width;
    dict.widthThreshold = threshold;
    dict.takeOvers = takeOvers;
    prev_ = prev;
    prevLength_ = prevLength;
    longestString_ = longestString;
    lookups_ += lookups;
    codes_ += codes;
    return pos;
  }

  ByteWriter& out_;
  BitWriter bits_;
  Dictionary& dict_;
  std::unique_ptr<LookaheadChooser<Dictionary>> chooser_;  // levels 2 and 3 only
  int level_;
  Code prev_ = NO_CODE;
  int prevLength_ = 0;
  int longestString_ = 1;  // bounds the length of every string in the dictionary
  uint64_t codes_ = 0;
  uint64_t lookups_ = 0;
};

// The member's largest input: the declared size is 32 bits.
constexpr uint64_t MAX_MEMBER_INPUT = 0xFFFFFFFFull;

inline bool AppendToVector(void* context, const uint8_t* data, size_t size) {
  auto* v = static_cast<std::vector<uint8_t>*>(context);
  v->insert(v->end(), data, data + size);
  return true;
}

// One encoding of the buffer by the level's own search (level 3 without level 2's member beside
// it), over the given dictionary, which the encoder resets first.
template <class Dictionary>
EncodeResult EncodeBufferWith(Dictionary& dict, const uint8_t* data, size_t size,
                              std::vector<uint8_t>& member, const EncodeOptions& options) {
  EncodeResult result;
  member.clear();
  if (uint64_t(size) > MAX_MEMBER_INPUT) {
    result.status = EncodeStatus::kTooLarge;
    return result;
  }
  auto out = std::make_unique<ByteWriter>();
  out->AttachSink(AppendToVector, &member);
  MemberEncoder<Dictionary> encoder(*out, options, dict);
  encoder.Begin(uint32_t(size));
  if (size > 0) encoder.Encode(data, size, true);
  encoder.Finish();
  out->Detach();
  result.inputBytes = size;
  result.memberBytes = member.size();
  result.codes = encoder.codes();
  result.takeOvers = encoder.takeOvers();
  result.childLookups = encoder.lookups();
  return result;
}

}  // namespace zorva
