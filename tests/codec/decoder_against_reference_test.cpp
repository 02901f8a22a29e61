// The codec's decoder against the reference decoder: for every member, the same bytes, the same
// report and the same final dictionary (entries, recency order, child sets).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "codec/code_dictionary.h"
#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/dictionary_state.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {
namespace {

// Every stored length is the length of the string along the parent chain.
void ExpectLengthsMatchChains(const CodeDictionary& d) {
  for (Code c = 0; c < d.nextFreeCode; ++c) {
    int n = 0;
    for (Code x = c; x != NO_CODE && n <= MAX_STRING_LENGTH; x = d.records[x].parent) ++n;
    ASSERT_EQ(d.records[c].length, n) << "code " << c;
  }
}

// Decodes with the codec and with the reference and compares everything; returns the
// reference's take-overs.
uint32_t ExpectDecodesAsTheReference(const std::vector<uint8_t>& member) {
  static std::unique_ptr<reference::Decoder> referenceDecoder(new reference::Decoder);
  const reference::Result ref = referenceDecoder->Decode(member.data(), member.size());
  const DictionaryState refState = StateOf(referenceDecoder->dictionary());
  std::vector<uint8_t> out;
  DecodeResult r = DecodeMemberToSink(member.data(), member.size(), AppendBytes, &out);
  const DictionaryState state = StateOf(LastMemberDictionary());
  EXPECT_EQ(r.status, StatusOf(ref));
  EXPECT_EQ(r.declaredSize, ref.declaredSize);
  EXPECT_EQ(r.bytesProduced, ref.output.size());
  EXPECT_EQ(r.bytesConsumed, ref.bytesConsumed);
  EXPECT_TRUE(out == ref.output) << "decoded bytes differ";
  EXPECT_TRUE(state == refState) << "final dictionaries differ";
  EXPECT_EQ(LastMemberTakeOvers(), refState.takeOvers);
  ExpectLengthsMatchChains(LastMemberDictionary());
  return refState.takeOvers;
}

// A member of valid codes chosen at random: existing entries mostly, literals, and NO_CODE now
// and then once the width is 12. It reaches recency orders that an encoder's output rarely does.
std::vector<uint8_t> RandomCodeMember(uint32_t seed, int codes) {
  CodeStreamBuilder b;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int i = 0; i < codes; ++i) {
    Code free = b.NextFreeCode();
    uint32_t r = next() % 64;
    if (free == DICTIONARY_SIZE && r == 0) {
      b.Entry(NO_CODE);
    } else if (free > FIRST_ENTRY_CODE && r < 48) {
      // Recent entries more often than old ones, as real members use them.
      uint32_t span = uint32_t(free - FIRST_ENTRY_CODE);
      uint32_t back = (r & 1) ? next() % span : next() % (span < 64 ? span : 64);
      b.Entry(free - 1 - Code(back));
    } else {
      b.Literal(int(next() % 6) + 'a');
    }
  }
  b.SetDeclaredSize(uint32_t(b.Decoded().size()));
  return b.Member();
}

TEST(DecoderAgainstReference, EncodedMembersAtEveryLevel) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {0x41}});
  inputs.push_back({"run", std::vector<uint8_t>(100000, 'a')});
  inputs.push_back({"text", SampleText(400000)});
  inputs.push_back({"random", RandomBytes(150000, 3)});
  std::vector<uint8_t> mixed = SampleText(60000);
  std::vector<uint8_t> noise = RandomBytes(60000, 11);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 3000, 0);
  inputs.push_back({"text, noise, zeros", mixed});
  uint32_t takeOvers = 0;
  for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
    for (const auto& [name, input] : inputs) {
      SCOPED_TRACE(name + ", level " + std::to_string(level));
      takeOvers += ExpectDecodesAsTheReference(EncodeToMember(input, level));
    }
  }
  EXPECT_GT(takeOvers, 100000u) << "the take-over path must run";
}

TEST(DecoderAgainstReference, RandomCodeWalks) {
  uint32_t takeOvers = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    takeOvers += ExpectDecodesAsTheReference(RandomCodeMember(seed, 40000));
  }
  EXPECT_GT(takeOvers, 10000u);
}

// Cut, damaged, short and hostile members: the same bytes up to the same end, the same status,
// and the member after them decodes alike too.
TEST(DecoderAgainstReference, BadMembersEndAlike) {
  std::vector<uint8_t> good = EncodeToMember(SampleText(80000));
  std::vector<std::vector<uint8_t>> bad;
  for (size_t cut : {size_t(4), size_t(5), size_t(11), good.size() / 3, good.size() - 1})
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
  for (uint32_t step : {31u, 97u, 1001u}) {
    std::vector<uint8_t> damaged = good;
    for (size_t i = 4 + step; i < damaged.size(); i += step) damaged[i] ^= uint8_t(step);
    bad.push_back(damaged);
  }
  std::vector<uint8_t> huge = good;
  huge[3] = 0x7F;  // declares far more than the member holds
  bad.push_back(huge);
  // Declares less than its codes hold: decoding stops in the middle, with every code handed out,
  // once after a code that runs past the declared size, once after one that ends right at it.
  auto declaring = [&good](uint32_t declared) {
    std::vector<uint8_t> member = good;
    for (int i = 0; i < 4; ++i) member[size_t(i)] = uint8_t(declared >> (8 * i));
    return member;
  };
  const std::vector<uint8_t> midCode = declaring(40001);
  const reference::Result cut = reference::DecodeMember(midCode.data(), midCode.size());
  ASSERT_GT(cut.output.size(), 40001u);  // the code that reaches 40001 bytes runs past it
  bad.push_back(midCode);
  bad.push_back(declaring(uint32_t(cut.output.size())));
  bad.push_back({});
  bad.push_back({0x05, 0, 0});  // ends inside the declared size
  for (uint32_t seed : {5u, 6u, 7u}) {
    std::vector<uint8_t> noise = RandomBytes(5000, seed);
    noise[0] = 0xFF, noise[1] = 0xFF, noise[2] = 0, noise[3] = 0;
    bad.push_back(noise);
  }
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectDecodesAsTheReference(bad[i]);
    ExpectDecodesAsTheReference(good);
  }
}

}  // namespace
}  // namespace zorva
