// A launcher killed in the middle of unpacking leaves its directories behind; the next launcher
// on the same temporary folder takes the next numbers, works normally and leaves the old
// directories exactly as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {
namespace fs = std::filesystem;

// Many files sharing one member: quick to build, long enough to unpack that a kill lands in
// the middle.
std::string LongPackage() {
  std::string text;
  for (int line = 0; text.size() < 300000; ++line) {
    text += "record " + std::to_string(line * 104729 % 100003) + " of the setup\n";
  }
  std::vector<PackFile> files = {{"\\Installer.exe", COPYING_INSTALLER}};
  for (int i = 0; i < 100; ++i) files.push_back({"\\data\\f" + std::to_string(i) + ".txt", text});
  return BuildPackage({"\\data"}, files);
}

bool HasDecodedFile(const std::string& installDir) {
  std::error_code error;
  fs::path data = fs::path(installDir) / "data";
  return fs::is_directory(data, error) && !fs::is_empty(data, error);
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

TEST(InterruptedLauncher, NextRunTakesTheNextNumbersAndLeavesTheOldOnesAlone) {
  testing::ScratchDir scratch;
  const std::string temp = scratch.Path("temp");
  fs::create_directory(temp);
  ProgramFolder first(scratch.Path("first"), LongPackage());

  Launch launch;
  const pid_t killed =
      launch.Start({first.program()}, temp, scratch.Path("report-first"), scratch.path());
  // Kill it once decoding has begun: the staging tree is complete and part of the install
  // tree is written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!HasDecodedFile(temp + "/ZorviInst0") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(killed, SIGKILL);
  int status = 0;
  waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the launcher ended before it could be killed";
  EXPECT_FALSE(fs::exists(scratch.Path("report-first"))) << "its installer was started";

  const std::set<std::string> leftBehind = {"ZorviInst0", "latmp0.tmp"};
  ASSERT_EQ(Names(temp), leftBehind);
  const std::map<std::string, std::string> before = Snapshot(temp);

  // The second run: a small package; its temporary folder is watched while it runs.
  ProgramFolder second(
      scratch.Path("second"),
      BuildPackage({}, {{"\\Installer.exe", COPYING_INSTALLER}, {"\\readme.txt", "second run"}}));
  const std::string report = scratch.Path("report-second");
  const pid_t next = launch.Start({second.program()}, temp, report, scratch.path());
  std::set<std::string> seen;
  int nextStatus = 0;
  while (waitpid(next, &nextStatus, WNOHANG) == 0) {
    for (const std::string& n : Names(temp)) seen.insert(n);
  }
  EXPECT_TRUE(ExitedWithZero(nextStatus));

  EXPECT_EQ(testing::ReadTextFile(report + "/dir"), temp + "/ZorviInst1\n");
  // The installer starts once the staging directory is gone again.
  EXPECT_EQ(testing::ReadTextFile(report + "/temp"), "ZorviInst0\nZorviInst1\nlatmp0.tmp\n");
  EXPECT_EQ(testing::ReadTextFile(report + "/tree/readme.txt"), "second run");
  for (const std::string& n : seen) {
    EXPECT_TRUE(leftBehind.count(n) == 1 || n == "ZorviInst1" || n == "latmp1.tmp") << n;
  }
  EXPECT_TRUE(Snapshot(temp) == before) << "the directories left behind were touched";
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
