// A temporary folder that cannot be written (the cases of fault_cases.h): the launcher creates
// nothing, starts nothing, removes nothing and exits 0 at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/fault_cases.h"
#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {
namespace fs = std::filesystem;

TEST(UnwritableTempFolder, LauncherCreatesStartsAndRemovesNothing) {
  for (const UnwritableCase& c : UnwritableCases()) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch;
    std::unique_ptr<SmallFileSystem> mount;
    const std::string temp = c.make(scratch, mount);
    if (temp.empty()) {
      std::printf("skipped (cannot mount a read-only tmpfs here): %s\n", c.name);
      continue;
    }
    ProgramFolder program(scratch.Path("prog"), SmallPackage());
    fs::create_directory(scratch.Path("work"));
    const auto before = Snapshot(scratch.Path());

    Launch launch;
    const pid_t pid =
        launch.Start({program.program()}, temp, scratch.Path("report"), scratch.Path("work"));
    EXPECT_TRUE(ExitedWithZero(WaitFor(pid, 60)));
    EXPECT_FALSE(fs::exists(scratch.Path("report"))) << "the installer was started";
    EXPECT_TRUE(Snapshot(scratch.Path()) == before) << "something was created or removed";
  }
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
