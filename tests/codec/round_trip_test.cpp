// Round trips at the default level beyond what every level goes through (levels_test.cpp): how
// much repetitive inputs shrink, files on both sides, and the encoder's file errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tests/codec/codec_test_util.h"

namespace zorva {
namespace {

// A run of one byte has to shrink below a twentieth, 5000 bytes for 100000, and the sample text
// below half.
TEST(RoundTrip, RepetitiveInputsCompress) {
  std::vector<uint8_t> run(100000, 'a');
  EXPECT_LT(EncodeToMember(run).size(), run.size() / 20);
  std::vector<uint8_t> text = SampleText(200000);
  EXPECT_LT(EncodeToMember(text).size(), text.size() / 2);
}

TEST(RoundTrip, FilesEncodeAndDecode) {
  TempDir dir;
  std::vector<uint8_t> input = SampleText(3 << 20);  // spans several read blocks
  // A zero byte inside the text: a step that took the data for a terminated string would lose
  // everything from offset 12345 on.
  input[12345] = 0;
  std::string in = dir.Path("in.txt"), member = dir.Path("m.bin"), out = dir.Path("out.txt");
  WriteFile(in, input);
  EncodeResult er = EncodeFile(in.c_str(), member.c_str());
  ASSERT_EQ(er.status, EncodeStatus::kOk);
  // The in-memory encoding serves as the yardstick, so a difference made by reading or writing in
  // blocks shows up even where the member would still decode.
  std::vector<uint8_t> inMemory = EncodeToMember(input);
  EXPECT_TRUE(ReadFileBytes(member) == inMemory) << "file and memory encodings agree";
  EXPECT_EQ(DecodeFile(member.c_str(), out.c_str()).status, DecodeStatus::kOk);
  EXPECT_TRUE(ReadFileBytes(out) == input);
}

TEST(RoundTrip, EncodeFileReportsUnreadableInput) {
  TempDir dir;
  std::string missing = dir.Path("missing"), out = dir.Path("out");
  EXPECT_EQ(EncodeFile(missing.c_str(), out.c_str()).status, EncodeStatus::kReadError);
  std::string in = dir.Path("in");
  WriteFile(in, {1, 2, 3});
  // The input is readable here and the directory no-dir is never made, so the failure can only
  // come from the output side and must be told apart from the read error above.
  std::string badOut = dir.Path("no-dir/out");
  EXPECT_EQ(EncodeFile(in.c_str(), badOut.c_str()).status, EncodeStatus::kWriteError);
}

TEST(RoundTrip, StreamingChecksTheInputAgainstItsDeclaredSize) {
  TempDir dir;
  const std::vector<uint8_t> input = SampleText(200000);
  const std::string in = dir.Path("in");
  WriteFile(in, input);
  struct Case {
    const char* name;
    uint32_t declaredSize;
    EncodeStatus status;
  };
  // The file keeps its 200000 bytes and only the declared size varies: 199999 leaves a byte over,
  // 200001 is one byte short, and the last case declares 2297152, so the data ends more than 2 MiB
  // early.
  const Case cases[] = {
      {"the size it has", uint32_t(input.size()), EncodeStatus::kOk},
      {"grew since its size was taken", uint32_t(input.size() - 1), EncodeStatus::kInputChanged},
      {"shrank since", uint32_t(input.size() + 1), EncodeStatus::kInputChanged},
      {"shrank across a read block", uint32_t(input.size() + (2 << 20)),
       EncodeStatus::kInputChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened anew for each case, so that every encoding starts at the first byte.
    std::FILE* f = std::fopen(in.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> member;
    // The two null arguments stand where a second sink and its context would go; only one member
    // is collected here.
    EncodeResult r = EncodeStreamToSinks(f, c.declaredSize, AppendBytes, &member, nullptr, nullptr);
    std::fclose(f);
    EXPECT_EQ(r.status, c.status);
    // Bytes are compared only for the matching size; after a mismatch the status alone counts,
    // whatever the sink has already received.
    if (c.status == EncodeStatus::kOk) {
      EXPECT_TRUE(member == EncodeToMember(input));
    }
  }
}

TEST(RoundTrip, StreamedLevelThreeMakesBothMembersAndKeepsTheSmaller) {
  // Inputs where either of level 3's two encodings can be the smaller one.
  const std::vector<uint8_t> inputs[] = {
      Concat({SampleText((1 << 20) + 5000), RandomBytes(3000, 8)}),
      RandomBytes(200000, 9),
      OwnProgram(300000),
  };
  TempDir dir;
  const std::string in = dir.Path("in");
  for (size_t i = 0; i < std::size(inputs); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    WriteFile(in, inputs[i]);
    std::FILE* f = std::fopen(in.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> members[2];
    EncodeOptions options;
    options.level = MAX_LEVEL;
    // The checks below need two members, so a level that encodes only once must stop the test
    // here.
    ASSERT_TRUE(EncodesTwice(options));
    EncodeResult r = EncodeStreamToSinks(f, uint32_t(inputs[i].size()), AppendBytes, &members[0],
                                         AppendBytes, &members[1], options);
    // Closed before the fatal check that follows, which leaves the test at once when it fails.
    std::fclose(f);
    ASSERT_EQ(r.status, EncodeStatus::kOk);
    // The second sink must hold exactly what the level below the highest makes on its own.
    EXPECT_TRUE(members[1] == EncodeToMember(inputs[i], MAX_LEVEL - 1));
    // The comparison is strict, so a tie keeps the first member: sizes 500 and 499 keep the
    // second, 500 and 500 the first.
    EXPECT_EQ(r.keptSecond, members[1].size() < members[0].size());
    // Encoding in memory at the highest level returns just one member, which must be the one
    // reported as kept here.
    EXPECT_TRUE(members[r.keptSecond ? 1 : 0] == EncodeToMember(inputs[i], MAX_LEVEL));
    EXPECT_EQ(r.memberBytes, members[r.keptSecond ? 1 : 0].size());
  }
}

// A sink that takes `room` bytes and refuses the next block.
struct RefusingSink {
  size_t room;
  size_t taken = 0;
  static bool Take(void* context, const uint8_t*, size_t size) {
    auto* sink = static_cast<RefusingSink*>(context);
    // A block is taken whole or not at all: with room for 100000 and 60000 taken, a block of 50000
    // is refused and the count stays at 60000.
    if (sink->taken + size > sink->room) return false;
    sink->taken += size;
    return true;
  }
};

TEST(RoundTrip, AFailedWriteStopsTheEncodingEarly) {
  TempDir dir;
  // Random bytes hardly compress, so the member outgrows the sink's 100000 bytes long before the 8
  // MiB of input are read.
  const std::vector<uint8_t> input = RandomBytes(8 << 20, 9);
  const std::string in = dir.Path("in");
  WriteFile(in, input);
  std::FILE* f = std::fopen(in.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  RefusingSink sink{100000};
  EncodeResult r =
      EncodeStreamToSinks(f, uint32_t(input.size()), RefusingSink::Take, &sink, nullptr, nullptr);
  // Stopped within the read block after the refusal, not at the end of the input.
  EXPECT_LT(std::ftell(f), long(4 << 20));
  std::fclose(f);
  EXPECT_EQ(r.status, EncodeStatus::kWriteError);
}

}  // namespace
}  // namespace zorva
