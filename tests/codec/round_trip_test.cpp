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

TEST(RoundTrip, RepetitiveInputsCompress) {
  std::vector<uint8_t> run(100000, 'a');
  EXPECT_LT(EncodeToMember(run).size(), run.size() / 20);
  std::vector<uint8_t> text = SampleText(200000);
  EXPECT_LT(EncodeToMember(text).size(), text.size() / 2);
}

TEST(RoundTrip, FilesEncodeAndDecode) {
  TempDir dir;
  std::vector<uint8_t> input = SampleText(3 << 20);  // spans several read blocks
  input[12345] = 0;
  std::string in = dir.Path("in.txt"), member = dir.Path("m.bin"), out = dir.Path("out.txt");
  WriteFile(in, input);
  EncodeResult er = EncodeFile(in.c_str(), member.c_str());
  ASSERT_EQ(er.status, EncodeStatus::kOk);
  std::vector<uint8_t> inMemory = EncodeToMember(input);
  EXPECT_TRUE(ReadFileBytes(member) == inMemory) << "file and memory encodings agree";
  EXPECT_EQ(DecodeFile(member.c_str(), out.c_str()), 1);
  EXPECT_TRUE(ReadFileBytes(out) == input);
}

TEST(RoundTrip, EncodeFileReportsUnreadableInput) {
  TempDir dir;
  std::string missing = dir.Path("missing"), out = dir.Path("out");
  EXPECT_EQ(EncodeFile(missing.c_str(), out.c_str()).status, EncodeStatus::kReadError);
  std::string in = dir.Path("in");
  WriteFile(in, {1, 2, 3});
  std::string badOut = dir.Path("no-dir/out");
  EXPECT_EQ(EncodeFile(in.c_str(), badOut.c_str()).status, EncodeStatus::kWriteError);
}

}  // namespace
}  // namespace zorva
