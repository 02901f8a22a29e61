// How the encoder chooses the next code. Every choice is a string of the current dictionary that
// starts the input, so any code chosen is valid for the decoder at that point; the dictionary is
// only read here, never changed.
//
// Level 1 sends the longest match. Levels 2 and 3 look one and two codes further ahead: among the
// codes on the trie path of the longest match (every prefix of it is a dictionary string), they
// send the one that gives the fewest bits per input byte over itself, the codes chosen after it
// and, last, the longest match that follows, all priced on the current dictionary: a literal
// costs 9 bits, an entry code 1 + the current code width. Ties, and near ties (see the margins
// below), go to the longer code.
//
// The dictionary is a template parameter so that a test can run the same search over a
// dictionary that checks every child lookup; the encoder uses its EncodingDictionary.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "codec/member_format.h"

namespace zorva {

// A code and the length of its string.
struct CodeChoice {
  Code code;
  int length;
};

// The most strings a choice looks at: the code sent and two more.
constexpr int MAX_LOOKAHEAD_STRINGS = 3;
// Input a choice may read beyond its position: the strings it looks at, each at most this long.
constexpr size_t CHOICE_WINDOW = size_t(MAX_LOOKAHEAD_STRINGS) * MAX_STRING_LENGTH;

// The longest dictionary string that starts at `at`, within `limit` bytes (1 or more), so that no
// code ever runs past the end of the input. Adds the child lookups made to `lookups`.
template <class Dictionary>
inline CodeChoice LongestMatch(const Dictionary& dict, const uint8_t* at, int limit,
                               uint64_t& lookups) {
  Code code = at[0];
  int n = 1;
  while (n < limit) {
    Code child = dict.LookupChild(code, at[n]);
    if (child == NO_CODE) break;
    code = child;
    ++n;
  }
  lookups += uint64_t(n == limit ? n - 1 : n);
  return {code, n};
}

// A cost in bits over a number of input bytes, compared as bits per byte without division.
struct BitsPerByte {
  int bits;
  int bytes;
  bool operator<(const BitsPerByte& other) const { return bits * other.bytes < other.bits * bytes; }
};

// A shorter code wins only when it costs less than a fraction of the best cost found for the
// longer codes: the costs are estimates on a dictionary that the code itself is about to change,
// and near ties are better left to the longer code, which moves on further for certain. The
// fractions, 14/16 looking one code ahead and 15/16 looking two ahead, gave the smallest members
// on 1 MiB slices of installer payloads (text, program files, images); without them level 2 came
// out up to 14 % larger than greedy on some image slices.
constexpr int MARGIN_DENOMINATOR = 16;
constexpr int MARGIN_ONE_AHEAD = 14;
constexpr int MARGIN_TWO_AHEAD = 15;

// The lookahead search of levels 2 and 3. One instance serves one member at a time; it keeps
// nothing from one choice to the next but scratch space.
template <class Dictionary>
class LookaheadChooser {
 public:
  // The code to send at `at`, with `available` bytes of input from there on (1 or more; at least
  // CHOICE_WINDOW unless the input ends sooner). `steps` is how many codes are chosen ahead
  // before the closing longest match: 1 for level 2, 2 for level 3. `longestString` bounds the
  // length of every string now in the dictionary; it only makes the search stop earlier.
  CodeChoice Choose(const Dictionary& dict, const uint8_t* at, size_t available, int steps,
                    int longestString, uint64_t& lookups) {
    assert(available >= 1 && (steps == 1 || steps == 2));
    dict_ = &dict;
    at_ = at;
    available_ = available;
    longest_ = longestString < MAX_STRING_LENGTH ? longestString : MAX_STRING_LENGTH;
    entryBits_ = 1 + dict.codeWidth;
    lookups_ = 0;
    margin_ = steps == 1 ? MARGIN_ONE_AHEAD : MARGIN_TWO_AHEAD;
    int matched = MatchPath();
    int length = steps == 1 ? ChooseOneAhead(matched) : ChooseTwoAhead(matched);
    lookups += lookups_;
    return {path_[length], length};
  }

 private:
  // Worse than any cost a search can find.
  static constexpr BitsPerByte NONE = {1, 0};

  // Whether `cost`, found for a shorter code, wins against `best`, found for a longer one.
  bool BeatsLongerCode(const BitsPerByte& cost, const BitsPerByte& best) const {
    return cost.bits * best.bytes * MARGIN_DENOMINATOR < best.bits * cost.bytes * margin_;
  }

  // Level 2: the code on the path, then the longest match after it.
  int ChooseOneAhead(int matched) {
    BitsPerByte best = NONE;
    int bestLength = matched;
    for (int n = matched; n >= 1; --n) {
      int bits = CodeBits(n);
      if (!BeatsLongerCode(BoundOneMore(bits, n, size_t(n)), best)) {
        // Shorter entry codes cost the same bits and reach no further: none of them can win.
        if (n > 2) n = 2;
        continue;
      }
      int follow = MatchLength(size_t(n));
      BitsPerByte cost = {bits + CodeBits(follow), n + follow};
      if (BeatsLongerCode(cost, best)) {
        best = cost;
        bestLength = n;
      }
    }
    return bestLength;
  }

  // Level 3: the code on the path, a code on the path after it, then the longest match.
  int ChooseTwoAhead(int matched) {
    ++generation_;
    if (generation_ == 0) {  // the stamps wrapped: forget them all
      for (uint32_t& s : stamp_) s = 0;
      generation_ = 1;
    }
    BitsPerByte best = NONE;
    int bestLength = matched;
    for (int n = matched; n >= 1; --n) {
      int bits = CodeBits(n);
      if (!BeatsLongerCode(BoundTwoMore(bits, n, size_t(n)), best)) {
        if (n > 2) n = 2;
        continue;
      }
      int next = RememberedMatchLength(size_t(n));
      // The lowest cost over the codes that may follow this one; a code after it competes
      // only with the others after it, without the margin.
      BitsPerByte lowest = next == 0 ? BitsPerByte{bits, n} : NONE;
      for (int m = next; m >= 1; --m) {
        int twoBits = bits + CodeBits(m);
        size_t offset = size_t(n + m);
        BitsPerByte bound = BoundOneMore(twoBits, n + m, offset);
        if (!BeatsLongerCode(bound, best) || !(bound < lowest)) {
          if (m > 2) m = 2;
          continue;
        }
        int follow = RememberedMatchLength(offset);
        BitsPerByte cost = {twoBits + CodeBits(follow), n + m + follow};
        if (cost < lowest) lowest = cost;
      }
      if (BeatsLongerCode(lowest, best)) {
        best = lowest;
        bestLength = n;
      }
    }
    return bestLength;
  }

  int CodeBits(int length) const {
    return length == 0 ? 0 : length == 1 ? LITERAL_CODE_BITS : entryBits_;
  }

  int Limit(size_t offset) const {
    size_t left = available_ - offset;
    return left < size_t(MAX_STRING_LENGTH) ? int(left) : MAX_STRING_LENGTH;
  }

  // The longest match at the position, keeping the code of every prefix of it.
  int MatchPath() {
    int limit = Limit(0);
    Code code = at_[0];
    path_[1] = code;
    int n = 1;
    while (n < limit) {
      Code child = dict_->LookupChild(code, at_[n]);
      ++lookups_;
      if (child == NO_CODE) break;
      code = child;
      path_[++n] = code;
    }
    return n;
  }

  // The length of the longest match at `offset`, 0 at the end of the input.
  int MatchLength(size_t offset) {
    if (offset == available_) return 0;
    return LongestMatch(*dict_, at_ + offset, Limit(offset), lookups_).length;
  }

  // The same, matching each offset once per choice: two steps ahead reach the same offsets
  // along many paths.
  int RememberedMatchLength(size_t offset) {
    if (offset == available_) return 0;
    if (stamp_[offset] == generation_) return matchLength_[offset];
    int length = LongestMatch(*dict_, at_ + offset, Limit(offset), lookups_).length;
    stamp_[offset] = generation_;
    matchLength_[offset] = uint8_t(length);
    return length;
  }

  // The lowest cost that one more code from `offset` could reach, after `bits` over `bytes`
  // already: no string is longer than longest_ or runs past the end of the input, and entry codes
  // all cost the same, so the extremes are a literal and an entry as long as allowed.
  BitsPerByte BoundOneMore(int bits, int bytes, size_t offset) const {
    if (offset == available_) return {bits, bytes};
    BitsPerByte bound = {bits + LITERAL_CODE_BITS, bytes + 1};
    int reach = Reach(offset);
    if (reach >= 2) {
      BitsPerByte entry = {bits + entryBits_, bytes + reach};
      if (entry < bound) bound = entry;
    }
    return bound;
  }

  // The same for two more codes.
  BitsPerByte BoundTwoMore(int bits, int bytes, size_t offset) const {
    if (offset == available_) return {bits, bytes};
    BitsPerByte bound = BoundOneMore(bits + LITERAL_CODE_BITS, bytes + 1, offset + 1);
    int reach = Reach(offset);
    if (reach >= 2) {
      BitsPerByte entry = BoundOneMore(bits + entryBits_, bytes + reach, offset + size_t(reach));
      if (entry < bound) bound = entry;
    }
    return bound;
  }

  int Reach(size_t offset) const {
    int limit = Limit(offset);
    return limit < longest_ ? limit : longest_;
  }

  const Dictionary* dict_ = nullptr;
  const uint8_t* at_ = nullptr;
  size_t available_ = 0;
  int longest_ = MAX_STRING_LENGTH;
  int entryBits_ = 0;
  int margin_ = MARGIN_DENOMINATOR;  // numerator of the fraction a shorter code must beat
  uint64_t lookups_ = 0;
  // Match lengths by offset from the position being chosen for (level 3), valid where the stamp
  // is the current generation.
  uint32_t generation_ = 0;
  uint32_t stamp_[CHOICE_WINDOW] = {};
  uint8_t matchLength_[CHOICE_WINDOW] = {};
  // path_[n]: the code of the first n bytes at the position, for n up to its longest match.
  Code path_[MAX_STRING_LENGTH + 1] = {};
};

}  // namespace zorva
