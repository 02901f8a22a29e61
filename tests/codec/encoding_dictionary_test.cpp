// The encoder's dictionary against the reference dictionary: the encoder's own loop runs over a
// CheckingDictionary, which answers every child lookup of the code choice from the encoder's
// index and checks it against the reference's walk of the child list, takes every code chosen
// into the reference dictionary too, and at checkpoints finds the two dictionaries holding the
// same entries, recency order and children, with the index finding every entry under its parent.
// The checked run must write the member the encoder writes on its own.
#include "codec/encoding_dictionary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/member_encoder.h"
#include "codec/stream_encoder.h"
#include "tests/codec/checking_dictionary.h"
#include "tests/codec/codec_test_util.h"

namespace zorva {
namespace {

class EncoderDictionaryAtLevel : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(EncodingDictionary, EncoderDictionaryAtLevel,
                         testing::Range(MIN_LEVEL, MAX_LEVEL + 1),
                         [](const testing::TestParamInfo<int>& param) {
                           return "Level" + std::to_string(param.param);
                         });

TEST_P(EncoderDictionaryAtLevel, StaysTheReferenceDictionaryThroughALongEncode) {
  EncodeOptions options;
  options.level = GetParam();
  // Long enough to fill the dictionary many times over, so that lookups meet codes that were
  // taken over and index slots that were emptied and filled again; the runs give long strings,
  // the random bytes a stretch of literals.
  std::vector<uint8_t> input = SampleText(250000);
  for (const std::vector<uint8_t>& part : {OwnProgram(300000), std::vector<uint8_t>(20000, 'z'),
                                           RandomBytes(40000, 23), SampleText(30000)}) {
    input.insert(input.end(), part.begin(), part.end());
  }
  auto dict = std::make_unique<CheckingDictionary>();
  std::vector<uint8_t> member;
  EncodeResult checked = EncodeBufferWith(*dict, input.data(), input.size(), member, options);
  dict->Checkpoint();
  EXPECT_GT(checked.takeOvers, 10000u);
  EXPECT_EQ(checked.takeOvers, dict->Reference().takeOvers);
  EXPECT_EQ(dict->codes, checked.codes);
  EXPECT_GT(dict->checkpoints, 50u);
  EXPECT_EQ(dict->statesDiffering, 0u);
  EXPECT_EQ(dict->entriesNotIndexed, 0u);
  EXPECT_EQ(dict->disagreements, 0u);
  EXPECT_EQ(dict->wrongStrings, 0u);
  EXPECT_GE(dict->lookups, input.size() / 2);
  EXPECT_EQ(dict->lookups, checked.childLookups);

  // The encoder on its own dictionary made the same choices with the same lookups (one pass of
  // the level's own search: level 3 also encodes by level 2's and may keep that member).
  std::vector<uint8_t> encoded;
  auto plain = std::make_unique<EncodingDictionary>();
  EncodeResult er = EncodeBufferWith(*plain, input.data(), input.size(), encoded, options);
  EXPECT_TRUE(member == encoded);
  EXPECT_EQ(er.childLookups, checked.childLookups);
  EXPECT_EQ(er.takeOvers, checked.takeOvers);
}

}  // namespace
}  // namespace zorva
