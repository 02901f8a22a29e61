// The member pipeline of qpk pack: members streamed from their files, held in memory or in
// scratch files until their turn, must give the package that encoding each member whole, one
// after another, gives.
#include "tools/qpk/member_pipeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "package/package_writer.h"
#include "tests/codec/codec_test_util.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using qpk::MemberSource;
using qpk::PipelineOptions;
using qpk::WriteMembers;

// The data area of a package of these members, each encoded whole.
std::vector<uint8_t> ExpectedPackage(const std::vector<std::vector<uint8_t>>& contents, int level) {
  TempDir dir;
  const std::string path = dir.Path("expected.qpk");
  PackageWriter writer;
  for (size_t i = 0; i < contents.size(); ++i) writer.AddFile("\\f" + std::to_string(i), i);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(out != nullptr && writer.Begin(out));
  for (const std::vector<uint8_t>& c : contents) {
    const std::vector<uint8_t> member = EncodeToMember(c, level);
    EXPECT_TRUE(writer.WriteMember(member.data(), member.size()));
  }
  EXPECT_TRUE(writer.Finish());
  std::fclose(out);
  return ReadFileBytes(path);
}

struct Packed {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> package;
};

Packed PackThrough(const TempDir& dir, const std::vector<MemberSource>& sources,
                   PipelineOptions options) {
  Packed result;
  const std::string path = dir.Path("out.qpk");
  options.packagePath = path;
  PackageWriter writer;
  for (size_t i = 0; i < sources.size(); ++i) writer.AddFile("\\f" + std::to_string(i), i);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || !writer.Begin(out)) return result;
  result.ok = WriteMembers(sources, options, writer, result.error) && writer.Finish();
  std::fclose(out);
  result.package = ReadFileBytes(path);
  return result;
}

std::vector<MemberSource> WriteSources(const TempDir& dir,
                                       const std::vector<std::vector<uint8_t>>& contents) {
  std::vector<MemberSource> sources;
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::string path = dir.Path("in" + std::to_string(i));
    WriteFile(path, contents[i]);
    sources.push_back({path, contents[i].size()});
  }
  return sources;
}

// Only the package, the sources and nothing else remain in the folder: scratch files are gone.
size_t FilesIn(const TempDir& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) n += e.is_regular_file() ? 1 : 0;
  return n;
}

TEST(MemberPipeline, GivesThePackageOfWholeMembersHoweverItHoldsThem) {
  // Members larger than the encoder's read block and the pipeline's blocks, small and empty ones,
  // and a long one first, so that the others wait behind it.
  const std::vector<std::vector<uint8_t>> contents = {
      Concat({SampleText(1500000), RandomBytes(700000, 3)}),
      SampleText(100),
      {},
      RandomBytes(300000, 4),
      SampleText(1200000),
      Concat({std::vector<uint8_t>(200000, 'z'), SampleText(90000)}),
      RandomBytes(5, 5),
  };
  struct Case {
    const char* name;
    unsigned threads;
    size_t bufferedBytes;
  };
  const Case cases[] = {
      {"one thread", 1, 16u << 20},
      {"threads, everything held in memory", 4, 64u << 20},
      {"threads, nothing held: every waiting member goes to a scratch file", 4, 0},
      {"threads, a little held, then scratch files", 7, 100000},
  };
  TempDir dir;
  const std::vector<MemberSource> sources = WriteSources(dir, contents);
  const std::vector<uint8_t> expected = ExpectedPackage(contents, DEFAULT_LEVEL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineOptions options;
    options.threads = c.threads;
    options.bufferedBytes = c.bufferedBytes;
    const Packed packed = PackThrough(dir, sources, options);
    ASSERT_TRUE(packed.ok) << packed.error;
    EXPECT_TRUE(packed.package == expected);
    EXPECT_EQ(FilesIn(dir), contents.size() + 1);
  }
}

TEST(MemberPipeline, EveryLevelGivesTheWholeMemberEncoding) {
  const std::vector<std::vector<uint8_t>> contents = {
      Concat({SampleText((1 << 20) + 3000), RandomBytes(2000, 6)}),
      SampleText(40000),
      RandomBytes(20000, 7),
  };
  TempDir dir;
  const std::vector<MemberSource> sources = WriteSources(dir, contents);
  for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    PipelineOptions options;
    options.encode.level = level;
    options.threads = 3;
    options.bufferedBytes = 0;
    const Packed packed = PackThrough(dir, sources, options);
    ASSERT_TRUE(packed.ok) << packed.error;
    EXPECT_TRUE(packed.package == ExpectedPackage(contents, level));
  }
}

TEST(MemberPipeline, FailsNamingTheFile) {
  TempDir dir;
  std::vector<MemberSource> sources =
      WriteSources(dir, {SampleText(300000), SampleText(5000), RandomBytes(70000, 8)});
  const std::string changed = sources[1].path.string();
  const std::string missing = dir.Path("missing");
  struct Case {
    const char* name;
    size_t member;
    MemberSource source;
    std::string message;
  };
  // A file that no longer has its listed size changed after the folder was listed.
  const Case cases[] = {
      {"grew", 1, {changed, 4999}, changed + ": changed while it was being packed"},
      {"shrank", 1, {changed, 5001}, changed + ": changed while it was being packed"},
      {"gone", 2, {missing, 10}, missing + ": cannot open for reading"},
  };
  for (const Case& c : cases) {
    for (size_t buffered : {size_t(0), size_t(16) << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(buffered) + " bytes held");
      std::vector<MemberSource> these = sources;
      these[c.member] = c.source;
      PipelineOptions options;
      options.threads = 3;
      options.bufferedBytes = buffered;
      const Packed packed = PackThrough(dir, these, options);
      EXPECT_FALSE(packed.ok);
      EXPECT_EQ(packed.error.rfind(c.message, 0), 0u) << packed.error;
    }
  }
}

TEST(MemberPipeline, AScratchFileThatCannotBeMadeFailsThePack) {
  // At level 3 every member is encoded twice and which encoding is the member is known only at
  // its end, so no member is ever written as it comes: with nothing held in memory, the first
  // encoded block of every member goes to a scratch file, whatever the threads' timing, and the
  // scratch files cannot be made where the package is said to be.
  std::vector<std::vector<uint8_t>> contents;
  for (int i = 0; i < 4; ++i) contents.push_back(RandomBytes(100000, uint32_t(10 + i)));
  TempDir dir;
  const std::vector<MemberSource> sources = WriteSources(dir, contents);
  PipelineOptions options;
  options.threads = 4;
  options.encode.level = 3;
  options.bufferedBytes = 0;
  options.packagePath = dir.Path("no such folder") + "/out.qpk";
  PackageWriter writer;
  for (size_t i = 0; i < sources.size(); ++i) writer.AddFile("\\f" + std::to_string(i), i);
  const std::string path = dir.Path("out.qpk");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out != nullptr && writer.Begin(out));
  std::string error;
  EXPECT_FALSE(WriteMembers(sources, options, writer, error));
  std::fclose(out);
  EXPECT_NE(error.find("no such folder/out.qpk.scratch-"), std::string::npos) << error;
  EXPECT_NE(error.find(": cannot create a scratch file"), std::string::npos) << error;
}

}  // namespace
}  // namespace zorva
