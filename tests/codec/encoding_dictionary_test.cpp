// The encoder's dictionary against the reference CodeDictionary: an encode replayed code by code
// runs the shared update on the encoder's tables and the reference's own ExpandCode and
// AddEntries side by side. Every child lookup the code choice makes is answered by the encoder's
// index and checked against the reference's walk of the child list, and at checkpoints the two
// dictionaries must hold the same entries, recency order and children, with the index finding
// every entry under its parent. The replay must give the member the encoder itself writes.
#include "codec/encoding_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/byte_streams.h"
#include "codec/code_dictionary.h"
#include "codec/dictionary_update.h"
#include "codec/match_finder.h"
#include "codec/stream_encoder.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/dictionary_state.h"

namespace zorva {
namespace {

// The encoder's dictionary as the code choice sees it, with every answer of its child index
// compared with the reference's walk of the child list.
class CheckedView {
 public:
  CheckedView(const EncodingDictionary& dict, const CodeDictionary& reference)
      : codeWidth(dict.codeWidth), dict_(dict), reference_(reference) {}

  Code LookupChild(Code parentCode, int byte) const {
    Code indexed = dict_.LookupChild(parentCode, byte);
    ++lookups;
    if (indexed != reference_.FindChild(parentCode, byte)) ++disagreements;
    return indexed;
  }

  const int& codeWidth;
  mutable uint64_t lookups = 0;
  mutable uint64_t disagreements = 0;

 private:
  const EncodingDictionary& dict_;
  const CodeDictionary& reference_;
};

// How often the replay compares the whole dictionaries, in codes.
constexpr uint64_t CHECKPOINT_CODES = 2000;

struct ReplayReport {
  std::vector<uint8_t> member;
  uint64_t lookups = 0;
  uint64_t disagreements = 0;
  uint64_t checkpoints = 0;
  uint64_t statesDiffering = 0;    // checkpoints where the dictionaries were not the same
  uint64_t entriesNotIndexed = 0;  // entries the index did not find under their parent
  uint32_t takeOvers = 0;
};

void Checkpoint(const EncodingDictionary& dict, const CodeDictionary& reference,
                ReplayReport& report) {
  ++report.checkpoints;
  if (!(StateOf(static_cast<const DecodingDictionary&>(dict)) == StateOf(reference))) {
    ++report.statesDiffering;
  }
  for (Code c = FIRST_ENTRY_CODE; c < reference.nextFreeCode; ++c) {
    if (dict.LookupChild(reference.parent[c], reference.suffix[c]) != c) ++report.entriesNotIndexed;
  }
}

ReplayReport Replay(const std::vector<uint8_t>& input, int level) {
  ReplayReport report;
  auto dict = std::make_unique<EncodingDictionary>();
  auto reference = std::make_unique<CodeDictionary>();
  dict->Reset();
  reference->Reset();
  CheckedView view(*dict, *reference);
  auto chooser = std::make_unique<LookaheadChooser<CheckedView>>();

  ByteWriter out;
  out.AttachSink(AppendBytes, &report.member);
  BitWriter bits(out);
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) out.WriteByte(uint8_t(input.size() >> (8 * i)));

  Code prev = NO_CODE;
  int prevLength = 0, longestString = 1;
  uint64_t lookups = 0, codes = 0;
  uint8_t spelled[MAX_STRING_LENGTH];
  for (size_t pos = 0; pos < input.size();) {
    ApplyWidthRule(dict->nextFreeCode, dict->codeWidth, dict->widthThreshold);
    reference->ApplyWidthRule();
    size_t available = input.size() - pos;
    CodeChoice c =
        level == 1
            ? LongestMatch(view, &input[pos], int(std::min<size_t>(available, 100)), lookups)
            : chooser->Choose(view, &input[pos], available, level - 1, longestString, lookups);
    if (c.code < FIRST_ENTRY_CODE) {
      bits.Put(uint32_t(c.code), LITERAL_CODE_BITS);
    } else {
      bits.Put((1u << dict->codeWidth) | uint32_t(c.code - FIRST_ENTRY_CODE), 1 + dict->codeWidth);
    }
    EXPECT_EQ(ExpandCode(dict->records, c.code, spelled), c.length);
    EXPECT_EQ(reference->ExpandCode(c.code), c.length);
    EXPECT_TRUE(std::equal(spelled, spelled + c.length, &input[pos]));
    if (prev != NO_CODE) {
      AddEntries(dict->records, dict->children, dict->childIndex, dict->nextFreeCode,
                 dict->takeOvers, prev, prevLength, &input[pos], c.length);
      longestString = std::max(longestString, prevLength + 1);
    }
    reference->AddEntries(&input[pos], c.length, prev, prevLength);
    prev = c.code;
    prevLength = c.length;
    pos += size_t(c.length);
    if (++codes % CHECKPOINT_CODES == 0) Checkpoint(*dict, *reference, report);
  }
  Checkpoint(*dict, *reference, report);
  bits.Finish();
  out.Detach();
  report.lookups = view.lookups;
  report.disagreements = view.disagreements;
  report.takeOvers = dict->takeOvers;
  EXPECT_EQ(dict->takeOvers, reference->TakeOverCount());
  return report;
}

class EncoderDictionaryAtLevel : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(EncodingDictionary, EncoderDictionaryAtLevel,
                         testing::Range(MIN_LEVEL, MAX_LEVEL + 1),
                         [](const testing::TestParamInfo<int>& param) {
                           return "Level" + std::to_string(param.param);
                         });

TEST_P(EncoderDictionaryAtLevel, StaysTheReferenceDictionaryThroughALongEncode) {
  const int level = GetParam();
  // Long enough to fill the dictionary many times over, so that lookups meet codes that were
  // taken over and index slots that were emptied and filled again; the runs give long strings,
  // the random bytes a stretch of literals.
  std::vector<uint8_t> input = SampleText(250000);
  for (const std::vector<uint8_t>& part : {OwnProgram(300000), std::vector<uint8_t>(20000, 'z'),
                                           RandomBytes(40000, 23), SampleText(30000)}) {
    input.insert(input.end(), part.begin(), part.end());
  }
  ReplayReport report = Replay(input, level);
  EXPECT_GT(report.takeOvers, 10000u);
  EXPECT_GT(report.checkpoints, 50u);
  EXPECT_EQ(report.statesDiffering, 0u);
  EXPECT_EQ(report.entriesNotIndexed, 0u);
  EXPECT_EQ(report.disagreements, 0u);
  EXPECT_GE(report.lookups, input.size() / 2);

  // The encoder made the same choices with the same lookups.
  std::vector<uint8_t> encoded;
  EncodeOptions options;
  options.level = level;
  EncodeResult er = EncodeBuffer(input.data(), input.size(), encoded, options);
  EXPECT_TRUE(report.member == encoded);
  EXPECT_EQ(report.lookups, er.childLookups);
  EXPECT_EQ(report.takeOvers, er.takeOvers);
}

}  // namespace
}  // namespace zorva
