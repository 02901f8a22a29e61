// How the encoder chooses the next code. Every choice is a string of the current dictionary that
// starts the input, so any code chosen is valid for the decoder at that point; the dictionary is
// only read here, never changed.
//
// Level 1 sends the longest match. Level 2 looks one code further ahead: among the codes on the
// trie path of the longest match (every prefix of it is a dictionary string), it sends the one
// that gives the fewest bits per input byte over itself and the longest match that follows, priced
// on the current dictionary: a literal costs 9 bits, an entry code 1 + the current code width.
// Ties, and near ties (see the margins below), go to the longer code.
//
// Level 3 makes level 2's choice and then refines it, looking two codes ahead (a code on the path
// after it, then the longest match), where the search may only move the choice back towards the
// longest match, never to a shorter code. A shorter code forgoes the entry that extends the
// longest match (that one exists already), and the estimate that favours it is made on a
// dictionary that the codes are about to change; the deeper search keeps a shorter code only
// where both looks ahead agree it pays. A single search two codes ahead, without level 2's choice
// beneath it, sent shorter codes more often and came out larger than level 2 on text and program
// files. (Each level 3 member is also held against level 2's: see member_encoder.h.)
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

// The most strings a choice looks at: the code sent and two more. A third refinement, looking
// three codes ahead, made the benchmark sets 0.3 % smaller again but level 3 a fifth to a third
// slower: 4.7 to 5.1 MB/s on the text set on a loaded machine, too near its 5 MB/s bar.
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
// fractions, 14/16 looking one code ahead and 15/16 looking two ahead, gave the smallest
// members on the benchmark sets (mixed, text and program files, each file and each set's tar);
// a sixteenth either way made level 2's members up to 3 % larger.
constexpr int MARGIN_DENOMINATOR = 16;
constexpr int MARGIN_ONE_AHEAD = 14;
constexpr int MARGIN_FURTHER_AHEAD = 15;

// The lookahead search of levels 2 and 3. One instance serves one member at a time; it keeps
// nothing from one choice to the next but scratch space.
template <class Dictionary>
class LookaheadChooser {
 public:
  // The code to send at `at`, with `available` bytes of input from there on (1 or more; at least
  // CHOICE_WINDOW unless the input ends sooner). `steps` is 1 for level 2's search, 2 for level
  // 3's. `longestString` bounds the length of every string now in the dictionary; it only makes
  // the search stop earlier.
  CodeChoice Choose(const Dictionary& dict, const uint8_t* at, size_t available, int steps,
                    int longestString, uint64_t& lookups) {
    assert(available >= 1 && (steps == 1 || steps == 2));
    dict_ = &dict;
    at_ = at;
    available_ = available;
    longest_ = longestString < MAX_STRING_LENGTH ? longestString : MAX_STRING_LENGTH;
    entryBits_ = 1 + dict.codeWidth;
    lookups_ = 0;
    int matched = MatchPath();
    int length;
    if (steps == 1) {
      length = ChooseOneAhead<false>(matched);
    } else {
      // Level 3 refines level 2's choice: each search looks one code further ahead than the
      // one before, over the codes from the choice so far up to the longest match. Once the
      // choice is the longest match, nothing is left to refine.
      NextGeneration();
      length = ChooseOneAhead<true>(matched);
      for (int codes = 2; codes <= MAX_LOOKAHEAD_STRINGS - 1 && length < matched; ++codes)
        length = ChooseAhead(matched, length, codes, MARGIN_FURTHER_AHEAD);
    }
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

  // Level 2: the code on the path, then the longest match after it. Level 3 makes the same
  // choice first, remembering the match lengths it finds for its own search.
  template <bool remember>
  int ChooseOneAhead(int matched) {
    margin_ = MARGIN_ONE_AHEAD;
    BitsPerByte best = NONE;
    int bestLength = matched;
    for (int n = matched; n >= 1; --n) {
      int bits = CodeBits(n);
      if (!BeatsLongerCode(Bound(bits, n, size_t(n), 1), best)) {
        // Shorter entry codes cost the same bits and reach no further: none of them can win.
        if (n > 2) n = 2;
        continue;
      }
      int follow = remember ? RememberedMatchLength(size_t(n)) : MatchLength(size_t(n));
      BitsPerByte cost = {bits + CodeBits(follow), n + follow};
      if (BeatsLongerCode(cost, best)) {
        best = cost;
        bestLength = n;
      }
    }
    return bestLength;
  }

  // Level 3's refinements: the code on the path, no shorter than `floor`, then `codes` - 1
  // codes each on the path after the one before, then the longest match.
  int ChooseAhead(int matched, int floor, int codes, int margin) {
    margin_ = margin;
    BitsPerByte best = NONE;
    int bestLength = matched;
    for (int n = matched; n >= floor; --n) {
      int bits = CodeBits(n);
      if (!BeatsLongerCode(Bound(bits, n, size_t(n), codes), best)) {
        // Shorter entry codes cost the same bits and reach no further: none of them can win.
        if (n > 2) n = 2;
        continue;
      }
      BitsPerByte lowest = LowestAfter(bits, n, size_t(n), codes - 1, best);
      if (BeatsLongerCode(lowest, best)) {
        best = lowest;
        bestLength = n;
      }
    }
    return bestLength;
  }

  // The lowest cost over `codes` more codes on the paths from `offset`, then the longest match,
  // after `bits` over `bytes` already. These codes compete only with one another, without the
  // margin; a code whose bound cannot win against `best` is not looked at, since a cost found
  // under it could not change the choice either.
  BitsPerByte LowestAfter(int bits, int bytes, size_t offset, int codes, const BitsPerByte& best) {
    int next = RememberedMatchLength(offset);
    if (next == 0) return {bits, bytes};
    if (codes == 0) return {bits + CodeBits(next), bytes + next};
    BitsPerByte lowest = NONE;
    for (int m = next; m >= 1; --m) {
      int moreBits = bits + CodeBits(m);
      BitsPerByte bound = Bound(moreBits, bytes + m, offset + size_t(m), codes);
      if (!BeatsLongerCode(bound, best) || !(bound < lowest)) {
        if (m > 2) m = 2;
        continue;
      }
      BitsPerByte cost = LowestAfter(moreBits, bytes + m, offset + size_t(m), codes - 1, best);
      if (cost < lowest) lowest = cost;
    }
    return lowest;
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

  // Starts a choice whose match lengths are remembered by offset.
  void NextGeneration() {
    ++generation_;
    if (generation_ == 0) {  // the stamps wrapped: forget them all
      for (uint32_t& s : stamp_) s = 0;
      generation_ = 1;
    }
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

  // The lowest cost that `codes` more codes from `offset` could reach, after `bits` over `bytes`
  // already: no string is longer than longest_ or runs past the end of the input, and entry codes
  // all cost the same, so the extremes are a literal and an entry as long as allowed.
  BitsPerByte Bound(int bits, int bytes, size_t offset, int codes) const {
    if (codes == 0 || offset == available_) return {bits, bytes};
    BitsPerByte bound = Bound(bits + LITERAL_CODE_BITS, bytes + 1, offset + 1, codes - 1);
    int reach = Reach(offset);
    if (reach >= 2) {
      BitsPerByte entry =
          Bound(bits + entryBits_, bytes + reach, offset + size_t(reach), codes - 1);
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
