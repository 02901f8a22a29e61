// A destination that fills up while a member is decoded: that member's decoding stops at the
// first write that fails (it would otherwise decode the rest of its bytes into nothing), the
// system's reason is kept, and the walk goes on with the next file.
#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "package/unpack_package.h"
#include "platform/work_dirs.h"
#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {
namespace fs = std::filesystem;

struct DecodingLog : UnpackObserver {
  void MemberStaged(const PackEntry& entry, ExtractStatus, uint32_t) override {
    memberSize[std::string(entry.name + 1)] = entry.size;
  }
  void FileDecoded(const char* destPath, const DecodeResult& result, uint32_t error) override {
    const std::string name = fs::path(destPath).filename().string();
    results[name] = result;
    errors[name] = error;
  }
  std::map<std::string, uint32_t> memberSize;
  std::map<std::string, DecodeResult> results;
  std::map<std::string, uint32_t> errors;
};

TEST(FullDestination, AFailedWriteStopsItsMemberAndTheWalkGoesOn) {
  testing::ScratchDir scratch;
  SmallFileSystem dest(scratch.Path("dest"), 256 * 1024);
  if (!dest.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  testing::FreshTempFolder temp;
  std::string big;
  for (int i = 0; big.size() < 16 * 1024 * 1024; ++i)
    big += "line " + std::to_string(i % 977) + "\n";
  const std::string package = scratch.Path("Pack.qpk");
  testing::WriteTextFile(package, BuildPackage({}, {{"\\big.bin", big}, {"\\empty.txt", ""}}));

  platform::File file;
  ASSERT_TRUE(file.OpenToReadHeld(package.c_str()));
  platform::Directory into;
  ASSERT_TRUE(into.OpenRoot(dest.path().c_str()));
  DecodingLog log;
  UnpackOptions options;
  options.expand.destPath = dest.path().c_str();
  EXPECT_EQ(UnpackPackageTo(file, into, options, &log), 1);

  ASSERT_EQ(log.results.count("big.bin"), 1u);
  const DecodeResult& result = log.results["big.bin"];
  EXPECT_EQ(result.status, DecodeStatus::kIoError);
  EXPECT_EQ(log.errors["big.bin"], uint32_t(ENOSPC));
  // Stopped near where the disk filled: far less of the member read than it holds.
  EXPECT_LT(result.bytesConsumed, uint64_t(log.memberSize["big.bin"]) / 4)
      << result.bytesConsumed << " of " << log.memberSize["big.bin"];
  EXPECT_LT(result.bytesProduced, uint64_t(big.size()) / 4);
  EXPECT_EQ(log.results.count("empty.txt"), 1u) << "the walk went on";
  EXPECT_TRUE(temp.Names().empty()) << "the staging directory was left";
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
