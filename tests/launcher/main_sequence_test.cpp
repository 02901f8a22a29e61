// The main sequence: the order of its steps and what passes between them, with stand-ins for
// the operations, and one real run with no package beside the program.
#include "launcher/main_sequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace {
namespace fs = std::filesystem;
using platform::PATH_BUFFER_SIZE;
using testing::Join;

TEST(GetPackPath, IsBesideTheProgramFile) {
  char program[PATH_BUFFER_SIZE];
  // A path of length 0 would leave no folder to build the expected name from, so the test stops
  // here.
  ASSERT_GT(platform::GetModulePath(program, sizeof program), 0u);
  const std::string expected = Join(fs::path(program).parent_path().string(), "Pack.qpk");
  char packPath[PATH_BUFFER_SIZE];
  // Filling the buffer with a non-zero byte makes the comparison below depend on GetPackPath
  // writing its own terminator: a missing one would leave x's behind the name.
  std::memset(packPath, 'x', sizeof packPath);
  GetPackPath(packPath);
  EXPECT_EQ(std::string(packPath), expected);
}

// What the stand-ins return, and what they saw.
struct Script {
  SplashWindow splash = nullptr;
  std::string packPath;
  std::string installDir;  // "": none is made
  int unpackResult = 0;
  platform::ProcessHandle installer = platform::NO_PROCESS;
};
// The defaults are values that a call would normally change, such as -1 for the show command, so a
// step that never ran can be told from one that did. The pointers are only compared, never
// followed, since the objects may be gone once the sequence returns.
struct Seen {
  std::vector<std::string> calls;
  void* instance = nullptr;
  int showCommand = -1;
  SplashWindow closed = nullptr;
  std::string openedPackage, launched;
  // The install directory and the package are held objects: the steps after their creation must
  // be given the very objects that were made.
  const platform::Directory* made = nullptr;
  const platform::Directory* unpackedInto = nullptr;
  const platform::Directory* removed = nullptr;
  const platform::File* opened = nullptr;
  const platform::File* unpackedFrom = nullptr;
  platform::ProcessHandle waitedFor = platform::NO_PROCESS;
};
Script script;
Seen seen;

// The entries are matched to the members of MainSequenceSteps by position, so their order here
// must follow the declaration there.
const MainSequenceSteps FAKE_STEPS = {
    [](void* instance, int showCommand) {
      seen.calls.push_back("startSplash");
      seen.instance = instance;
      seen.showCommand = showCommand;
      return script.splash;
    },
    [](char* packPath) {
      seen.calls.push_back("getPackPath");
      std::strcpy(packPath, script.packPath.c_str());
    },
    [](platform::Directory& installDir, platform::PathBuffer& path) {
      // Reports success only for a non-empty scripted name, and writes the path through the buffer
      // the sequence passes in. The sequence later builds the installer's path from that text.
      seen.calls.push_back("createInstallDir");
      seen.made = &installDir;
      path.Clear();
      path.Append(script.installDir.c_str());
      return !script.installDir.empty();
    },
    [](const char* packPath, platform::File& package) {
      seen.calls.push_back("openPackage");
      seen.openedPackage = packPath;
      seen.opened = &package;
      // A false answer here does not keep the sequence from calling unpackPackage: the cases with
      // an unpack result of 0 still expect both calls.
      return script.unpackResult != 0;
    },
    [](platform::File& package, platform::Directory& installDir) {
      seen.calls.push_back("unpackPackage");
      seen.unpackedFrom = &package;
      seen.unpackedInto = &installDir;
      return script.unpackResult;
    },
    [](SplashWindow window) {
      seen.calls.push_back("closeSplash");
      seen.closed = window;
    },
    [](const char* installerPath) {
      seen.calls.push_back("launchInstaller");
      seen.launched = installerPath;
      // NO_PROCESS stands for an installer that did not start; the sequence then leaves out the
      // wait but still removes the tree.
      return script.installer;
    },
    [](platform::ProcessHandle process) {
      seen.calls.push_back("waitForProcess");
      seen.waitedFor = process;
    },
    [](platform::Directory& installDir) {
      seen.calls.push_back("removeTree");
      seen.removed = &installDir;
    },
};

using Calls = std::vector<std::string>;

struct SequenceCase {
  const char* description;
  bool splash;
  const char* packPath;
  int unpackResult;
  bool installerStarts;
  Calls expectedCalls;
};

// GoogleTest finds this by argument-dependent lookup and prints the description for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const SequenceCase& c, std::ostream* out) {
  *out << c.description;
}

class MainSequence : public ::testing::TestWithParam<SequenceCase> {};

// The splash closes after unpacking and before the installer starts, and the tree is removed only
// after the wait, because the installer runs from inside it.
const Calls ALL_STEPS = {"startSplash",     "getPackPath",    "createInstallDir",
                         "openPackage",     "unpackPackage",  "closeSplash",
                         "launchInstaller", "waitForProcess", "removeTree"};
const Calls NO_WAIT = {"startSplash",   "getPackPath", "createInstallDir", "openPackage",
                       "unpackPackage", "closeSplash", "launchInstaller",  "removeTree"};

TEST_P(MainSequence, RunsEveryStepInOrder) {
  const SequenceCase& c = GetParam();
  int splashWindow = 0;
  script = Script{};
  seen = Seen{};
  script.splash = c.splash ? &splashWindow : nullptr;
  script.packPath = c.packPath;
  script.installDir = Join("tmp", "ZorviInst3");
  script.unpackResult = c.unpackResult;
  script.installer = c.installerStarts ? 1234 : platform::NO_PROCESS;
  int instance = 0;

  // The result is 0 in every case, including those where each step fails.
  EXPECT_EQ(RunMainSequence(&instance, FAKE_STEPS), 0);

  EXPECT_EQ(seen.calls, c.expectedCalls);
  EXPECT_EQ(seen.instance, &instance);
  EXPECT_EQ(seen.showCommand, 5) << "the splash is always asked for with SW_SHOW";
  // closeSplash is called even when no splash was made, and is then given null.
  EXPECT_EQ(seen.closed, script.splash);
  // With an empty package path neither openPackage nor unpackPackage is called, so there is
  // nothing recorded to compare.
  if (script.packPath[0] != '\0') {
    EXPECT_EQ(seen.openedPackage, script.packPath);
    EXPECT_EQ(seen.unpackedFrom, seen.opened) << "unpacked from the package opened";
    EXPECT_EQ(seen.unpackedInto, seen.made) << "unpacked into the directory made";
  }
  // The installer is tried even when unpacking failed; the launch itself decides whether there is
  // something to start.
  EXPECT_EQ(seen.launched, Join(script.installDir, "Installer.exe"));
  // Holds without a wait too: both sides are then NO_PROCESS, the recorded one because it was
  // never changed.
  EXPECT_EQ(seen.waitedFor, script.installer);
  EXPECT_EQ(seen.removed, seen.made) << "the directory made is removed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainSequence,
    ::testing::Values(SequenceCase{"everything works", true, "prog/Pack.qpk", 1, true, ALL_STEPS},
                      SequenceCase{"no splash", false, "prog/Pack.qpk", 1, true, ALL_STEPS},
                      SequenceCase{"no package", true, "prog/Pack.qpk", 0, false, NO_WAIT},
                      SequenceCase{"installer does not start", false, "prog/Pack.qpk", 1, false,
                                   NO_WAIT},
                      SequenceCase{"every step fails", false, "prog/Pack.qpk", 0, false, NO_WAIT},
                      SequenceCase{"no package path",
                                   true,
                                   "",
                                   0,
                                   false,
                                   {"startSplash", "getPackPath", "createInstallDir", "closeSplash",
                                    "launchInstaller", "removeTree"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& caseInfo) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "no splash"
      // becomes "no_splash".
      std::string name = caseInfo.param.description;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST(MainSequence, WithNoInstallDirectoryNothingIsUnpackedStartedOrRemoved) {
  int splashWindow = 0;
  script = Script{};
  seen = Seen{};
  script.splash = &splashWindow;
  script.packPath = "prog/Pack.qpk";
  script.installDir = "";
  // An installer that would start if asked, so its absence from the calls can only come from the
  // missing directory.
  script.installer = 99;
  EXPECT_EQ(RunMainSequence(nullptr, FAKE_STEPS), 0);
  EXPECT_EQ(seen.calls, (Calls{"startSplash", "getPackPath", "createInstallDir", "closeSplash"}));
  EXPECT_EQ(seen.closed, &splashWindow);
}

TEST(MainSequence, AnInstallerPathThatDoesNotFitIsNotStarted) {
  // The install directory fits, but with the separator and "Installer.exe" (14 bytes) the
  // installer's path would not: it is not started, and the directory is still removed.
  for (size_t length : {PATH_BUFFER_SIZE - 15, PATH_BUFFER_SIZE - 14, PATH_BUFFER_SIZE - 1}) {
    script = Script{};
    seen = Seen{};
    script.packPath = "prog/Pack.qpk";
    script.installDir = std::string(length, 'i');
    script.installer = 7;
    EXPECT_EQ(RunMainSequence(nullptr, FAKE_STEPS), 0);
    // Strictly less, because the terminator needs a byte as well.
    const bool fits = length + 14 < PATH_BUFFER_SIZE;
    EXPECT_EQ(seen.calls,
              fits ? ALL_STEPS
                   : Calls({"startSplash", "getPackPath", "createInstallDir", "openPackage",
                            "unpackPackage", "closeSplash", "removeTree"}))
        << length;
    EXPECT_EQ(seen.removed, seen.made);
  }
}

TEST(MainSequence, NoPackageBesideTheProgramLeavesNothingBehind) {
  char packPath[PATH_BUFFER_SIZE];
  GetPackPath(packPath);
  // This run uses the real steps, so a package found here would be unpacked and its installer
  // started.
  if (testing::Exists(packPath)) GTEST_SKIP() << "a package stands beside the test program";
  // Made before the run, so that the names checked afterwards are those the sequence left.
  testing::FreshTempFolder temp;
  EXPECT_EQ(RunMainSequence(nullptr), 0);
  EXPECT_TRUE(temp.Names().empty());
}

}  // namespace
}  // namespace zorva
