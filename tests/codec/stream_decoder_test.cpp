#include "codec/stream_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"

namespace zorva {
namespace {

struct MemberCase {
  const char* name;
  std::vector<uint8_t> member;
  std::string expected;
};

TEST(StreamDecoder, WorkedMembersDecodeToTheirBytes) {
  const MemberCase cases[] = {
      {"two literals", {0x02, 0, 0, 0, 0x20, 0x90, 0x80}, "AB"},
      {"entries extend by single bytes", {0x06, 0, 0, 0, 0x30, 0x98, 0xAC}, "ababbb"},
      {"width 3 after four entries", {0x08, 0, 0, 0, 0x30, 0x98, 0xAD, 0x20}, "ababbbba"},
      {"runs of one byte", {0x09, 0, 0, 0, 0x30, 0x98, 0x6A, 0x80}, "aaaaaaaaa"},
      {"crossing string is written whole", {0x03, 0, 0, 0, 0x30, 0x98, 0xA0}, "abab"},
      {"last bit past the end reads as one", {0x01, 0, 0, 0, 0x20}, "A"},
      {"declared size 0 reads nothing more", {0, 0, 0, 0, 0xFF, 0x12}, ""},
      {"declared size 0 alone", {0, 0, 0, 0}, ""},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeToString(c.member), c.expected);
  }
}

// The width rule, applied once per code, gives every code the bit length of the entry count so
// far (at least 1) while one code adds at most one entry, and grows one step at a time however
// many entries a code added.
TEST(StreamDecoder, WidthFollowsTheEntryCount) {
  int width = INITIAL_CODE_WIDTH, threshold = INITIAL_WIDTH_THRESHOLD;
  for (Code entries = 0; entries <= ENTRY_COUNT; ++entries) {
    ApplyWidthRule(FIRST_ENTRY_CODE + entries, width, threshold);
    int bitLength = 1;
    while ((entries >> bitLength) != 0) ++bitLength;
    ASSERT_EQ(width, bitLength) << entries << " entries";
    ASSERT_EQ(threshold, 1 << width) << entries << " entries";
  }
  EXPECT_EQ(width, MAX_CODE_WIDTH);
  const struct {
    int entries;
    int width;
  } steps[] = {{0, 1}, {5, 2}, {5, 3}, {5, 3}, {300, 4}};
  width = INITIAL_CODE_WIDTH, threshold = INITIAL_WIDTH_THRESHOLD;
  for (const auto& step : steps) {
    ApplyWidthRule(FIRST_ENTRY_CODE + step.entries, width, threshold);
    EXPECT_EQ(width, step.width) << step.entries << " entries";
  }
}

TEST(StreamDecoder, NoCodeAtWidthTwelve) {
  // Grow the dictionary to width 12 by decoding codes that each add entries, then send
  // NO_CODE (index 3840), then a literal: NO_CODE adds nothing, and the literal after it makes
  // no entry either.
  CodeStreamBuilder b;
  b.FillToWidth(12);
  size_t before = b.Decoded().size();
  Code entriesBefore = b.NextFreeCode();
  b.Entry(NO_CODE);
  EXPECT_EQ(b.Decoded().size(), before);
  b.Literal('q');
  EXPECT_EQ(b.NextFreeCode(), entriesBefore);
  b.SetDeclaredSize(uint32_t(b.Decoded().size()));
  EXPECT_EQ(DecodeToString(b.Member()), b.Decoded());
}

// Invalid codes and cut members end the member; the next member decodes exactly.
TEST(StreamDecoder, BadMembersEndAndTheNextDecodes) {
  std::vector<uint8_t> good = EncodeToMember(SampleText(50000));
  std::string goodText(reinterpret_cast<const char*>(SampleText(50000).data()), 50000);

  std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
  bad.push_back({"entry code before any entry", {0x05, 0, 0, 0, 0xC0}});
  bad.push_back({"entry beyond the last", {0x05, 0, 0, 0, 0x30, 0x98, 0xB0}});
  bad.push_back({"declared size cut", {0x05, 0}});
  bad.push_back({"empty file", {}});
  std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
  bad.push_back({"member cut in half", cut});
  std::vector<uint8_t> huge = cut;
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;  // declares 4 GiB
  bad.push_back({"4 GiB declared on a short member", huge});
  std::vector<uint8_t> flipped = good;
  for (size_t i = 10; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  bad.push_back({"damaged bits", flipped});

  for (const auto& [name, member] : bad) {
    SCOPED_TRACE(name);
    DecodeResult r = DecodeMemory(member);
    EXPECT_NE(r.status, DecodeStatus::kOk);
    EXPECT_LE(r.bytesProduced, uint64_t(50000) + MAX_STRING_LENGTH);
    EXPECT_EQ(DecodeToString(good), goodText) << "the member after it";
  }
}

TEST(StreamDecoder, StatusTellsCutFromDamaged) {
  std::vector<uint8_t> good = EncodeToMember(SampleText(20000));
  std::vector<uint8_t> cut(good.begin(), good.end() - 10);
  EXPECT_EQ(DecodeMemory(cut).status, DecodeStatus::kTruncated);
  EXPECT_EQ(DecodeMemory({0x05, 0, 0, 0, 0xC0, 0}).status, DecodeStatus::kBadCode);
  EXPECT_EQ(DecodeMemory({0x03, 0, 0, 0, 0x30, 0x98, 0xA0}).status, DecodeStatus::kOverrun);
  EXPECT_EQ(DecodeMemory({0x05, 0}).status, DecodeStatus::kShort);
  EXPECT_EQ(DecodeMemory(good).status, DecodeStatus::kOk);
}

TEST(StreamDecoder, DecodeFileWritesTheDestination) {
  TempDir dir;
  std::string src = dir.Path("member.bin"), dst = dir.Path("out.txt");
  WriteFile(src, {0x06, 0, 0, 0, 0x30, 0x98, 0xAC});
  WriteFile(dst, std::vector<uint8_t>(1000, 'z'));  // an existing file is replaced
  DecodeResult r = DecodeFile(src.c_str(), dst.c_str());
  EXPECT_EQ(r.status, DecodeStatus::kOk);
  EXPECT_EQ(r.bytesProduced, 6u);
  EXPECT_EQ(ReadFileString(dst), "ababbb");

  // A missing or short source leaves an empty destination.
  WriteFile(src, {0x06, 0});
  EXPECT_EQ(DecodeFile(src.c_str(), dst.c_str()).status, DecodeStatus::kShort);
  EXPECT_EQ(ReadFileString(dst), "");
  std::string missing = dir.Path("missing.bin");
  WriteFile(dst, {'x'});
  EXPECT_EQ(DecodeFile(missing.c_str(), dst.c_str()).status, DecodeStatus::kIoError);
  EXPECT_EQ(ReadFileString(dst), "");
  // A destination that cannot be created.
  std::string noDir = dir.Path("no-such-dir/out.txt");
  WriteFile(src, {0x02, 0, 0, 0, 0x20, 0x90, 0x80});
  EXPECT_EQ(DecodeFile(src.c_str(), noDir.c_str()).status, DecodeStatus::kIoError);
}

// A member handed over block by block by a caller's function: full blocks until a short one,
// which is the last the decoder asks for; a failing read ends the member as a read error.
struct ScriptedSource {
  const std::vector<uint8_t>* member;
  size_t offset = 0;
  int calls = 0;
  int failAtCall = -1;
};

size_t ReadScripted(void* context, uint8_t* buffer, size_t size, bool& failed) {
  ScriptedSource& s = *static_cast<ScriptedSource*>(context);
  if (s.calls++ == s.failAtCall) {
    failed = true;
    return 0;
  }
  const size_t n = std::min(size, s.member->size() - s.offset);
  std::copy(s.member->begin() + long(s.offset), s.member->begin() + long(s.offset + n), buffer);
  s.offset += n;
  return n;
}

bool AppendTo(void* context, const uint8_t* data, size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return true;
}

TEST(StreamDecoder, DecodesWhatASourceFunctionGives) {
  const std::vector<uint8_t> text = SampleText(1000000);
  const std::vector<uint8_t> member = EncodeToMember(text);
  ASSERT_GT(member.size(), 2 * ByteReader::BUFFER_SIZE);
  const int blocks = int(member.size() / ByteReader::BUFFER_SIZE) + 1;

  ScriptedSource whole{&member};
  std::string out;
  DecodeResult r = DecodeSourceToSink(ReadScripted, &whole, AppendTo, &out);
  EXPECT_EQ(r.status, DecodeStatus::kOk);
  EXPECT_EQ(out, std::string(text.begin(), text.end()));
  EXPECT_EQ(whole.calls, blocks) << "nothing is asked for after the short block";
  EXPECT_EQ(r.bytesConsumed, member.size());

  ScriptedSource failing{&member};
  failing.failAtCall = 1;
  out.clear();
  r = DecodeSourceToSink(ReadScripted, &failing, AppendTo, &out);
  EXPECT_EQ(r.status, DecodeStatus::kIoError);
  EXPECT_EQ(failing.calls, 2);
  EXPECT_LT(out.size(), text.size());
}

}  // namespace
}  // namespace zorva
