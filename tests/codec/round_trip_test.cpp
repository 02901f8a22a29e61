#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tests/codec/codec_test_util.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zorva {
namespace {

struct RoundTripCase {
  std::string name;
  std::vector<uint8_t> input;
  uint64_t minTakeOvers;  // the encoding must take over at least this many entries
};

std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> v;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) v.push_back(uint8_t(round == 1 ? 255 - b : b));
  return v;
}

// The test program itself: real machine code, several hundred KB on both targets.
std::vector<uint8_t> OwnProgram() {
#ifdef _WIN32
  char path[260];
  GetModuleFileNameA(nullptr, path, sizeof path);
  return ReadFileBytes(path);
#else
  return ReadFileBytes("/proc/self/exe");
#endif
}

std::vector<RoundTripCase> Cases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"empty", {}, 0});
  cases.push_back({"one byte", {0x41}, 0});
  cases.push_back({"two bytes", {0x00, 0xFF}, 0});
  cases.push_back({"long run of one byte", std::vector<uint8_t>(300000, 'a'), 0});
  cases.push_back({"run of zero bytes", std::vector<uint8_t>(70001, 0), 0});
  cases.push_back({"all byte values", AllByteValues(), 0});
  cases.push_back({"random bytes", RandomBytes(200000, 7), 1000});
  cases.push_back({"text", SampleText(600000), 1000});
  std::vector<uint8_t> program = OwnProgram();
  if (program.size() > 3000000) program.resize(3000000);
  cases.push_back({"program file", program, 1000});
  std::vector<uint8_t> mixed = SampleText(100000);
  std::vector<uint8_t> noise = RandomBytes(100000, 99);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 5000, 0);
  cases.push_back({"text, noise, zeros", mixed, 100});
  return cases;
}

TEST(RoundTrip, EveryInputComesBackExactly) {
  for (const RoundTripCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> member;
    EncodeResult er = EncodeBuffer(c.input.data(), c.input.size(), member);
    ASSERT_EQ(er.status, EncodeStatus::kOk);
    ASSERT_GE(member.size(), 4u);
    uint32_t declared = uint32_t(member[0]) | uint32_t(member[1]) << 8 |
                        uint32_t(member[2]) << 16 | uint32_t(member[3]) << 24;
    EXPECT_EQ(declared, c.input.size());
    EXPECT_GE(er.takeOvers, c.minTakeOvers);
    std::vector<uint8_t> out;
    DecodeResult dr = DecodeMemory(member, &out);
    EXPECT_EQ(dr.status, DecodeStatus::kOk);
    ASSERT_EQ(out.size(), c.input.size());
    EXPECT_TRUE(out == c.input);
    // The decoder takes over exactly the entries the encoder did.
    EXPECT_EQ(LastMemberTakeOvers(), er.takeOvers);
  }
}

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
