// The encoder's levels: every level gives back exactly its input, the same input always gives the
// same member, a file and the same bytes in memory encode alike, looking ahead never costs more
// than a few bytes over greedy while it saves on text and program files, and no level writes
// more than the level below it where strings repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/encoding_dictionary.h"
#include "codec/match_finder.h"
#include "codec/member_encoder.h"
#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tests/codec/checking_dictionary.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {
namespace {

// A program as it ships: optimised, without debug information. The test program itself is one
// in the Windows build; the host's is a sanitizer build, whose instrumented code repeats far more
// than any shipped program does, so the host takes the system's shell instead.
std::vector<uint8_t> ShippedProgram(size_t size) {
#ifdef _WIN32
  return OwnProgram(size);
#else
  std::vector<uint8_t> program = ReadFileBytes("/bin/bash");
  if (program.size() > size) program.resize(size);
  return program;
#endif
}

// Each level is a test of its own, so that the levels run side by side.
class EveryLevel : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevel, testing::Range(MIN_LEVEL, MAX_LEVEL + 1),
                         [](const testing::TestParamInfo<int>& param) {
                           return "Level" + std::to_string(param.param);
                         });

TEST_P(EveryLevel, ComesBackExactly) {
  const int level = GetParam();
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name + ", level " + std::to_string(level));
    std::vector<uint8_t> member;
    EncodeOptions options;
    options.level = level;
    EncodeResult er = EncodeBuffer(c.input.data(), c.input.size(), member, options);
    ASSERT_EQ(er.status, EncodeStatus::kOk);
    ASSERT_GE(member.size(), 4u);
    EXPECT_EQ(DeclaredSize(member), c.input.size());
    EXPECT_EQ(er.memberBytes, member.size());
    EXPECT_GE(er.takeOvers, c.minTakeOvers);
    std::vector<uint8_t> out;
    DecodeResult dr = DecodeMemory(member, &out);
    // kOk, not kOverrun: no code's string ran past the end of the input.
    EXPECT_EQ(dr.status, DecodeStatus::kOk);
    ASSERT_EQ(out.size(), c.input.size());
    EXPECT_TRUE(out == c.input);
    EXPECT_EQ(LastMemberTakeOvers(), er.takeOvers) << "the decoder took over the same entries";
    // The same input gives the same member, byte for byte.
    EXPECT_TRUE(EncodeToMember(c.input, level) == member);
  }
}

TEST(Levels, OutOfRangeLevelsTakeTheNearest) {
  std::vector<uint8_t> text = SampleText(50000);
  EXPECT_TRUE(EncodeToMember(text, MIN_LEVEL - 1) == EncodeToMember(text, MIN_LEVEL));
  EXPECT_TRUE(EncodeToMember(text, MAX_LEVEL + 7) == EncodeToMember(text, MAX_LEVEL));
  EXPECT_TRUE(EncodeToMember(text) == EncodeToMember(text, DEFAULT_LEVEL));
  EXPECT_FALSE(EncodeToMember(text, 1) == EncodeToMember(text, 2)) << "the levels differ";
}

struct SizeCase {
  std::string name;
  std::vector<uint8_t> input;
  bool mustShrink;  // text and program files: the lookahead levels must come out smaller
};

TEST(Levels, LookaheadNeverCostsMoreThanAFewBytes) {
  // Looking ahead prices codes on the current dictionary only, so it may lose a little where
  // nothing repeats; it must never lose more than this.
  constexpr size_t SLACK = 16;
  std::vector<uint8_t> lines;
  for (int i = 0; lines.size() < 300000; ++i) {
    std::string line = "entry " + std::to_string(i * 7919 % 100003) + " = \"item_" +
                       std::to_string(i % 977) + "\";\n";
    lines.insert(lines.end(), line.begin(), line.end());
  }
  const SizeCase cases[] = {
      {"sample text", SampleText(400000), true},
      {"numbered lines", lines, true},
      {"program file", ShippedProgram(1000000), true},
      {"random bytes", RandomBytes(100000, 3), false},
      {"run of one byte", std::vector<uint8_t>(100000, 'x'), false},
      {"all byte values", AllByteValues(), false},
      {"short text", SampleText(200), false},
      {"text, noise, zeros",
       Concat({SampleText(50000), RandomBytes(50000, 5), std::vector<uint8_t>(5000, 0)}), false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.input.empty());
    size_t greedy = EncodeToMember(c.input, 1).size();
    size_t below = greedy;
    for (int level = 2; level <= MAX_LEVEL; ++level) {
      size_t size = EncodeToMember(c.input, level).size();
      SCOPED_TRACE("level " + std::to_string(level) + ": " + std::to_string(size) +
                   " bytes against " + std::to_string(greedy) + " at level 1 and " +
                   std::to_string(below) + " at the level below");
      EXPECT_LE(size, greedy + SLACK);
      // At least 1 % smaller where strings repeat, and no larger than the level below: a level
      // that costs more time must not give back what the one below saves.
      if (c.mustShrink) {
        EXPECT_LT(size * 100, greedy * 99);
        EXPECT_LE(size, below);
      }
      below = size;
    }
  }
}

TEST_P(EveryLevel, FileAndMemoryEncodingsAgree) {
  const int level = GetParam();
  // Inputs longer than the encoder's read block, with long strings across the block bounds.
  std::vector<uint8_t> text = SampleText((2 << 20) + 4321);
  text[(1 << 20) - 50] = 0;
  const std::vector<uint8_t> inputs[] = {
      text,
      Concat({std::vector<uint8_t>((1 << 20) - 150, 'z'), RandomBytes(3000, 8),
              std::vector<uint8_t>((1 << 20) + 500, 'z')}),
  };
  TempDir dir;
  for (size_t i = 0; i < std::size(inputs); ++i) {
    SCOPED_TRACE("input " + std::to_string(i) + ", level " + std::to_string(level));
    std::string in = dir.Path("in"), member = dir.Path("m");
    WriteFile(in, inputs[i]);
    EncodeOptions options;
    options.level = level;
    EncodeResult er = EncodeFile(in.c_str(), member.c_str(), options);
    ASSERT_EQ(er.status, EncodeStatus::kOk);
    std::vector<uint8_t> fromFile = ReadFileBytes(member);
    EXPECT_EQ(er.memberBytes, fromFile.size());
    EXPECT_TRUE(fromFile == EncodeToMember(inputs[i], level));
    std::vector<uint8_t> out;
    EXPECT_EQ(DecodeMemory(fromFile, &out).status, DecodeStatus::kOk);
    EXPECT_TRUE(out == inputs[i]);
  }
}

TEST(Levels, LevelThreeKeepsTheSmallerOfItsOwnAndLevelTwosMember) {
  // Inputs where each of the two members is the smaller one.
  std::vector<uint8_t> lines;
  for (int i = 0; lines.size() < 200000; ++i) {
    std::string line = "entry " + std::to_string(i * 7919 % 100003) + " = \"item_" +
                       std::to_string(i % 977) + "\";\n";
    lines.insert(lines.end(), line.begin(), line.end());
  }
  const std::vector<uint8_t> inputs[] = {SampleText(400000), lines, ShippedProgram(1000000)};
  int ownKept = 0, levelTwoKept = 0;
  auto dict = std::make_unique<EncodingDictionary>();
  TempDir dir;
  for (size_t i = 0; i < std::size(inputs); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    const std::vector<uint8_t>& input = inputs[i];
    EncodeOptions options;
    options.level = 3;
    std::vector<uint8_t> own;
    ASSERT_EQ(EncodeBufferWith(*dict, input.data(), input.size(), own, options).status,
              EncodeStatus::kOk);
    const std::vector<uint8_t> levelTwo = EncodeToMember(input, 2);
    const std::vector<uint8_t>& smaller = own.size() <= levelTwo.size() ? own : levelTwo;
    (own.size() <= levelTwo.size() ? ownKept : levelTwoKept) += 1;
    EXPECT_TRUE(EncodeToMember(input, 3) == smaller);
    // The same choice when the input is read from a file, and the result tells its size.
    std::string in = dir.Path("in"), member = dir.Path("m");
    WriteFile(in, input);
    EncodeResult er = EncodeFile(in.c_str(), member.c_str(), options);
    ASSERT_EQ(er.status, EncodeStatus::kOk);
    EXPECT_EQ(er.memberBytes, smaller.size());
    EXPECT_TRUE(ReadFileBytes(member) == smaller);
  }
  EXPECT_GT(ownKept, 0);
  EXPECT_GT(levelTwoKept, 0);
}

// The choice of levels 2 and 3 made the long way: every code on the path, every code on the
// paths after it, with no cut-off. Level 3 starts from level 2's choice and looks two, then three
// codes ahead, each time over the codes from the choice so far up to the longest match.
class ExhaustiveChooser {
 public:
  ExhaustiveChooser(const reference::Dictionary& dict, const std::vector<uint8_t>& input)
      : dict_(dict), input_(input) {}

  int Choose(size_t pos, int steps) const {
    int matched = MatchLength(pos);
    int length = Search(pos, matched, 1, 1, MARGIN_ONE_AHEAD);
    if (steps == 2) {
      for (int codes = 2; codes < MAX_LOOKAHEAD_STRINGS && length < matched; ++codes)
        length = Search(pos, matched, length, codes, MARGIN_FURTHER_AHEAD);
    }
    return length;
  }

 private:
  // The code from `floor` bytes up to the longest match with the lowest cost over itself, then
  // `codes` - 1 more codes and the longest match, a shorter one winning only by the margin.
  int Search(size_t pos, int matched, int floor, int codes, int margin) const {
    BitsPerByte best = {1, 0};
    int bestLength = matched;
    for (int n = matched; n >= floor; --n) {
      BitsPerByte lowest = Lowest(pos + size_t(n), Bits(n), n, codes);
      bool wins = best.bytes == 0 ||
                  lowest.bits * best.bytes * MARGIN_DENOMINATOR < best.bits * lowest.bytes * margin;
      if (wins) {
        best = lowest;
        bestLength = n;
      }
    }
    return bestLength;
  }

  // The lowest cost over `steps` more codes from `pos`, the last the longest match.
  BitsPerByte Lowest(size_t pos, int bits, int bytes, int steps) const {
    int matched = MatchLength(pos);
    if (steps == 1 || matched == 0) return {bits + Bits(matched), bytes + matched};
    BitsPerByte lowest = {1, 0};
    for (int m = matched; m >= 1; --m) {
      BitsPerByte cost = Lowest(pos + size_t(m), bits + Bits(m), bytes + m, steps - 1);
      if (lowest.bytes == 0 || cost < lowest) lowest = cost;
    }
    return lowest;
  }

  int MatchLength(size_t pos) const {
    if (pos == input_.size()) return 0;
    size_t limit = std::min<size_t>(input_.size() - pos, MAX_STRING_LENGTH);
    Code code = input_[pos];
    size_t n = 1;
    while (n < limit) {
      Code child = dict_.FindChild(code, input_[pos + n]);
      if (child == NO_CODE) break;
      code = child;
      ++n;
    }
    return int(n);
  }

  int Bits(int length) const {
    return length == 0 ? 0 : length == 1 ? LITERAL_CODE_BITS : 1 + dict_.codeWidth;
  }

  const reference::Dictionary& dict_;
  const std::vector<uint8_t>& input_;
};

TEST(Levels, CutOffKeepsTheChoiceOfTheFullSearch) {
  // Text, machine code and long runs: short and long paths, and ends of input inside the window.
  const std::vector<uint8_t> input =
      Concat({SampleText(60000), OwnProgram(60000), std::vector<uint8_t>(3000, 'r'),
              RandomBytes(2000, 4), SampleText(333)});
  for (int level = 2; level <= MAX_LEVEL; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    // The encoder's own loop; every choice it makes is held against the full search on the
    // reference dictionary, in the state the encoder's is in.
    auto dict = std::make_unique<CheckingDictionary>();
    ExhaustiveChooser full(dict->Reference(), input);
    uint64_t choices = 0, differing = 0, shorter = 0, lookups = 0;
    dict->onChoice = [&](const CheckingDictionary& d, const uint8_t* at, size_t available,
                         const CodeChoice& c) {
      ++choices;
      const size_t pos = size_t(at - input.data());
      if (c.length != full.Choose(pos, level - 1)) {
        if (differing++ == 0) ADD_FAILURE() << "the choices differ at byte " << pos;
      }
      const EncodingDictionary& plain = d;
      shorter +=
          c.length < LongestMatch(plain, at, int(std::min<size_t>(available, 100)), lookups).length;
    };
    EncodeOptions options;
    options.level = level;
    std::vector<uint8_t> member;
    EncodeResult er = EncodeBufferWith(*dict, input.data(), input.size(), member, options);
    EXPECT_EQ(choices, er.codes);
    EXPECT_EQ(differing, 0u);
    // The lookahead did send shorter codes than greedy would have, many times.
    EXPECT_GT(shorter, choices / 50);
  }
}

TEST(Levels, HashedChildLookupAgreesWithTheSiblingWalk) {
  // Long enough to fill the dictionary many times over, so that lookups meet entries whose codes
  // were taken over and index slots that were emptied and refilled.
  const std::vector<uint8_t> inputs[] = {
      Concat({SampleText(300000), OwnProgram(400000), RandomBytes(50000, 11)}),
  };
  for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
    for (const std::vector<uint8_t>& input : inputs) {
      SCOPED_TRACE("level " + std::to_string(level));
      // The encoder's own loop, with every child lookup of its code choice checked.
      EncodeOptions options;
      options.level = level;
      auto dict = std::make_unique<CheckingDictionary>();
      std::vector<uint8_t> member;
      EncodeResult checked = EncodeBufferWith(*dict, input.data(), input.size(), member, options);
      EXPECT_GT(checked.takeOvers, 10000u);
      EXPECT_EQ(dict->disagreements, 0u);
      // The checked run made the encoder's own choices with the encoder's own lookups (level 3's
      // own search, without level 2's member beside it).
      std::vector<uint8_t> encoded;
      auto plain = std::make_unique<EncodingDictionary>();
      EncodeResult er = EncodeBufferWith(*plain, input.data(), input.size(), encoded, options);
      EXPECT_TRUE(member == encoded);
      EXPECT_EQ(dict->lookups, er.childLookups);
      EXPECT_GE(dict->lookups, input.size() / 2);
    }
  }
}

}  // namespace
}  // namespace zorva
