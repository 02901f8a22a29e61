// qpk extract under the same faults as the launcher: a temporary folder or destination that
// cannot be written, and a destination that fills up. It says what failed, naming the first
// file that did not make it, exits non-zero, and leaves no staging directory behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/qpk/qpk_run.h"
#include "tests/reliability/fault_cases.h"
#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {
namespace fs = std::filesystem;

TEST(UnwritableTempFolder, QpkExtractSaysWhatFailed) {
  for (const UnwritableCase& c : UnwritableCases()) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch;
    std::unique_ptr<SmallFileSystem> mount;
    const std::string temp = c.make(scratch, mount);
    if (temp.empty()) continue;
    testing::WriteTextFile(scratch.Path("Pack.qpk"), SmallPackage());
    const std::string dest = scratch.Path("dest");
    testing::QpkRun r = testing::RunQpk({"extract", scratch.Path("Pack.qpk"), dest}, temp);
    EXPECT_GT(r.status, 0);
    EXPECT_EQ(r.err.rfind("qpk: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("temporary folder"), std::string::npos) << r.err;
    EXPECT_TRUE(Snapshot(dest).empty()) << "files were extracted without a staging directory";
  }
}

// The destination itself cannot be written: a plain file in its place, or a read-only mount.
TEST(UnwritableDestination, QpkExtractSaysWhatFailed) {
  testing::ScratchDir scratch;
  testing::WriteTextFile(scratch.Path("Pack.qpk"), SmallPackage());
  fs::create_directory(scratch.Path("temp"));

  testing::WriteTextFile(scratch.Path("file"), "not a folder");
  testing::QpkRun r = testing::RunQpk({"extract", scratch.Path("Pack.qpk"), scratch.Path("file")},
                                      scratch.Path("temp"));
  EXPECT_GT(r.status, 0);
  EXPECT_NE(r.err.find(scratch.Path("file")), std::string::npos) << r.err;

  SmallFileSystem readOnly(scratch.Path("ro"), 1 << 20);
  if (readOnly.ok() && readOnly.MakeReadOnly()) {
    r = testing::RunQpk({"extract", scratch.Path("Pack.qpk"), scratch.Path("ro")},
                        scratch.Path("temp"));
    EXPECT_GT(r.status, 0);
    EXPECT_NE(r.err.find(scratch.Path("ro")), std::string::npos) << r.err;
    EXPECT_TRUE(Snapshot(scratch.Path("temp")).empty()) << "the staging directory was left";
  } else {
    std::printf("skipped (cannot mount a read-only tmpfs here): read-only destination\n");
  }
}

// The package fits the free space by its declared sizes, which extract checks first, but not
// once every file takes whole pages of the file system: it fills up half-way.
TEST(FullDisk, QpkExtractReportsTheFirstFailedFile) {
  testing::ScratchDir scratch;
  SmallFileSystem dest(scratch.Path("dest"), SMALL_FILE_SYSTEM_BYTES);
  if (!dest.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  fs::create_directory(scratch.Path("temp"));
  // 150 files of 3,000 bytes: 450,000 bytes declared, 150 pages of 4 KiB (614,400 bytes) taken.
  std::vector<PackFile> files;
  std::map<std::string, std::string> expected = {{"data", "<dir>"}};
  for (int i = 0; i < 150; ++i) {
    std::string content;
    while (content.size() < 3000) content += "file " + std::to_string(i) + " line\n";
    content.resize(3000);
    files.push_back({"\\data\\f" + std::to_string(i), content});
    expected["data/f" + std::to_string(i)] = content;
  }
  testing::WriteTextFile(scratch.Path("Pack.qpk"), BuildPackage({"\\data"}, files));

  testing::QpkRun r =
      testing::RunQpk({"extract", scratch.Path("Pack.qpk"), dest.path()}, scratch.Path("temp"));
  EXPECT_GT(r.status, 0);
  EXPECT_EQ(r.err.find("more than the"), std::string::npos) << r.err;
  // Every file is written under a temporary name and takes its own only when complete: what is
  // there is whole, nothing else (no temporary file) is left, and some files are missing.
  const std::map<std::string, std::string> found = Snapshot(dest.path());
  std::vector<std::string> missing;
  for (const auto& [path, content] : expected) {
    auto f = found.find(path);
    if (f == found.end()) {
      missing.push_back(path);
    } else {
      EXPECT_EQ(f->second, content) << path << " is not whole under its final name";
    }
  }
  for (const auto& [path, content] : found) {
    if (expected.count(path) == 0) ADD_FAILURE() << "unexpected " << path;
  }
  ASSERT_FALSE(missing.empty()) << "the file system did not fill up";
  // The first message names a file that did not make it, and the system's reason.
  const std::string first = r.err.substr(0, r.err.find('\n'));
  bool namesMissingFile = false;
  for (const std::string& path : missing) {
    if (first.find(path) != std::string::npos) namesMissingFile = true;
  }
  EXPECT_TRUE(namesMissingFile) << r.err;
  EXPECT_EQ(first.rfind("qpk: ", 0), 0u) << r.err;
  EXPECT_NE(first.find(": No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(Snapshot(scratch.Path("temp")).empty()) << "the staging directory was left";
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
