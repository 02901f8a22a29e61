// qpk pack then qpk extract on a real folder tree: this repository's sources and the programs
// built from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/platform/platform_test_util.h"
#include "tests/qpk/qpk_run.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using testing::QpkRun;
using testing::RunQpk;
using testing::SameTree;
using testing::ScratchDir;

// This repository's own sources and the programs built from them, packed and extracted again.
TEST(QpkPack, ReproducesThisRepositoryAndItsPrograms) {
  ScratchDir work;
  const fs::path snapshot = work.path() / "tree";
  // A snapshot first, so that nothing changes while it is packed. The sources are being edited
  // as this runs: an entry that goes away while it is copied is simply left out.
  fs::create_directories(snapshot);
  for (const char* dir : {"codec", "package", "platform", "launcher", "splash", "tools", "tests",
                          "cmake", "scripts"}) {
    std::error_code error;
    fs::copy(fs::path(ZORVA_SOURCE_DIR) / dir, snapshot / dir, fs::copy_options::recursive, error);
  }
  fs::copy(ZORVA_BIN_DIR, snapshot / "bin", fs::copy_options::recursive);
  ASSERT_GT(testing::TreeListing(snapshot.string()).size(), 50u);
  const std::string pack = work.Path("Pack.qpk");
  const QpkRun packed = RunQpk({"pack", snapshot.string(), "-o", pack});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::printf("%s", packed.out.c_str());
  fs::create_directories(work.path() / "tmp");
  const QpkRun extracted = RunQpk({"extract", pack, work.Path("out")}, work.Path("tmp"));
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  std::string difference;
  EXPECT_TRUE(SameTree(snapshot.string(), work.Path("out"), &difference)) << difference;
  EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
}

}  // namespace
}  // namespace zorva
