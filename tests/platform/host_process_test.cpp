// The packer's watched process under Wine: a program started through it, found again among the
// running processes by its program file's path as the file system names it (any letter case, a
// short 8.3 component), not by its name alone, then ended and its end seen through either handle.
#include "platform/host_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win32_api.h"
#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;

// The waiting program, built beside this test program.
fs::path WaitingProgram() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  return fs::path(std::string(self, length)).parent_path() / "zorva_waiting_program.exe";
}

std::string SwapLetterCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = char(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = char(c - 'A' + 'a');
    }
  }
  return text;
}

TEST(WatchedProcess, IsFoundByItsProgramFileAndEndedThroughEitherHandle) {
  testing::ScratchDir dir;
  // Long names, so that the folder and the program have short names of another shape.
  const fs::path folder = dir.path() / "Watched program folder";
  const fs::path other = dir.path() / "Another folder";
  fs::create_directories(folder);
  fs::create_directories(other);
  const std::string program = (folder / "Waiting program.exe").string();
  const std::string sameName = (other / "Waiting program.exe").string();
  fs::copy_file(WaitingProgram(), program);
  fs::copy_file(WaitingProgram(), sameName);

  platform::WatchedProcess none;
  EXPECT_FALSE(none.Find(program.c_str())) << "found before it was started";

  platform::WatchedProcess started;
  uint32_t error = 0;
  ASSERT_TRUE(started.Start(program.c_str(), error)) << "error " << error;
  EXPECT_FALSE(started.WaitForEnd(0)) << "ended at once";
  uint32_t code = 0;
  EXPECT_FALSE(started.ExitCode(code)) << "an exit code while it runs";

  char shortPath[MAX_PATH];
  const DWORD shortLength = GetShortPathNameA(program.c_str(), shortPath, sizeof shortPath);
  ASSERT_GT(shortLength, 0u);
  ASSERT_LT(shortLength, sizeof shortPath);
  ASSERT_NE(std::string(shortPath), program) << "the system gave no short name";
  const struct {
    const char* what;
    std::string path;
    bool found;
  } cases[] = {
      {"its own path", program, true},
      {"its path in the other letter case", SwapLetterCase(program), true},
      {"its short path", shortPath, true},
      {"a program of the same name in another folder", sameName, false},
  };
  for (const auto& c : cases) {
    platform::WatchedProcess seen;
    EXPECT_EQ(seen.Find(c.path.c_str()), c.found) << c.what << ": " << c.path;
  }

  // A second handle of its own: ending the process through it ends the started one.
  platform::WatchedProcess found;
  ASSERT_TRUE(found.Find(program.c_str()));
  EXPECT_FALSE(found.WaitForEnd(0));
  ASSERT_TRUE(found.End());
  EXPECT_TRUE(found.WaitForEnd(30000));
  EXPECT_TRUE(started.WaitForEnd(30000));
  ASSERT_TRUE(started.ExitCode(code));
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(none.WaitForEnd(0)) << "none held, and yet ended";
  EXPECT_FALSE(none.End());
}

TEST(WatchedProcess, StartSaysWhyAProgramCannotBeStarted) {
  testing::ScratchDir dir;
  platform::WatchedProcess process;
  uint32_t error = 0;
  EXPECT_FALSE(process.Start(dir.Path("no such program.exe").c_str(), error));
  EXPECT_EQ(error, uint32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(process.WaitForEnd(0));
}

}  // namespace
}  // namespace zorva
