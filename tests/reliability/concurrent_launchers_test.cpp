// Launchers started at the same moment on one temporary folder: each works in install and
// staging directories of its own, each installer sees exactly its own package, and nothing is
// left behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {

// Package i: its own name on a file that no other package has, its number in id.txt, a shared
// name whose content differs, and enough data that the unpackings overlap.
std::vector<PackFile> PackageFiles(int i) {
  std::string bulk;
  for (int line = 0; bulk.size() < 200000; ++line) {
    bulk += "package " + std::to_string(i) + " line " + std::to_string(line * 7919 % 10007) + "\n";
  }
  return {{"\\Installer.exe", COPYING_INSTALLER},
          {"\\id.txt", std::to_string(i)},
          {"\\only-" + std::to_string(i) + ".txt", "mine"},
          {"\\data\\bulk.txt", bulk}};
}

std::map<std::string, std::string> Expected(int i) {
  std::map<std::string, std::string> tree = {{"data", "<dir>"}};
  for (const PackFile& f : PackageFiles(i)) {
    std::string path = f.name.substr(1);
    for (char& c : path) c = c == '\\' ? '/' : c;
    tree[path] = f.content;
  }
  return tree;
}

class ConcurrentLaunchers : public ::testing::TestWithParam<int> {};

TEST_P(ConcurrentLaunchers, EachHasItsOwnDirectoriesAndPackage) {
  const int count = GetParam();
  testing::ScratchDir scratch;
  const std::string temp = scratch.Path("temp");
  std::filesystem::create_directory(temp);
  std::vector<ProgramFolder> programs;
  for (int i = 0; i < count; ++i) {
    programs.emplace_back(scratch.Path("prog" + std::to_string(i)),
                          BuildPackage({"\\data"}, PackageFiles(i)));
  }

  Launch launch;
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    // Each installer stays two seconds, so that all install directories exist at once, even on
    // a loaded machine.
    pids.push_back(launch.Start({programs[i].program()}, temp,
                                scratch.Path("report" + std::to_string(i)), scratch.path(), true,
                                {"ZORVA_INSTALLER_SLEEP=2"}));
  }
  launch.Release();
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(ExitedWithZero(WaitFor(pids[i], 120))) << "launcher " << i;
  }

  std::set<std::string> installDirs;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("launcher " + std::to_string(i));
    const std::string report = scratch.Path("report" + std::to_string(i));
    EXPECT_EQ(testing::ReadTextFile(report + "/done"), "done\n");
    std::string dir = testing::ReadTextFile(report + "/dir");
    if (!dir.empty() && dir.back() == '\n') dir.pop_back();
    EXPECT_EQ(std::filesystem::path(dir).parent_path(), std::filesystem::path(temp));
    EXPECT_EQ(std::filesystem::path(dir).filename().string().rfind("ZorviInst", 0), 0u) << dir;
    installDirs.insert(dir);
    EXPECT_EQ(Snapshot(report + "/tree"), Expected(i));
  }
  EXPECT_EQ(installDirs.size(), size_t(count)) << "two launchers shared an install directory";
  EXPECT_TRUE(Snapshot(temp).empty()) << "a directory was left behind";
}

INSTANTIATE_TEST_SUITE_P(Launchers, ConcurrentLaunchers, ::testing::Values(2, 8));

}  // namespace
}  // namespace reliability
}  // namespace zorva
