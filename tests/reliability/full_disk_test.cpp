// A temporary folder that fills up while unpacking (a small tmpfs): the launcher goes on with
// the next file and still cleans up, and what it wrote before is not corrupted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/fault_cases.h"
#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {
namespace fs = std::filesystem;

TEST(FullDisk, LauncherGoesOnWithTheNextFileAndCleansUp) {
  testing::ScratchDir scratch;
  SmallFileSystem temp(scratch.Path("temp"), SMALL_FILE_SYSTEM_BYTES);
  if (!temp.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  ProgramFolder program(scratch.Path("prog"), BuildPackage({"\\data"}, FillingFiles()));
  const std::string report = scratch.Path("report");

  Launch launch;
  const pid_t pid = launch.Start({program.program()}, temp.path(), report, scratch.path());
  EXPECT_TRUE(ExitedWithZero(WaitFor(pid, 120)));
  EXPECT_TRUE(Snapshot(temp.path()).empty()) << "the work directories were not removed";

  // The staging folder lists newest first on tmpfs, so Installer.exe (staged last) is decoded
  // first and runs: its copy shows what the unpacking left.
  ASSERT_EQ(testing::ReadTextFile(report + "/done"), "done\n") << "the installer did not run";
  const std::map<std::string, std::string> tree = Snapshot(report + "/tree");
  const std::vector<std::string> shortFiles = CheckNotCorrupted(tree);
  EXPECT_FALSE(shortFiles.empty()) << "the file system did not fill up";
  // Every file was at least created: after the one that filled the disk, the unpacking went on
  // with the next ones.
  for (const auto& [path, content] : FillingTree()) {
    EXPECT_EQ(tree.count(path), 1u) << path << " was never created";
  }
  EXPECT_EQ(tree.at("a.txt"), FillingTree().at("a.txt"));
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
