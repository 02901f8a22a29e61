// Programs that swap folders for links while the launcher or qpk extract work in them, and an
// extract interrupted by a signal. Each hostile program here is a thread of the test that waits
// on a condition (a folder appearing) and acts at once; nothing waits on a timer.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/qpk/qpk_run.h"
#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {
namespace fs = std::filesystem;

bool IsRealDirectory(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A package of many small files below \sub, long enough to unpack that a swap lands while it
// runs, and an installer at its top.
std::string ManyFilesPackage(int files) {
  std::vector<PackFile> list = {{"\\Installer.exe", COPYING_INSTALLER}};
  for (int i = 0; i < files; ++i) {
    list.push_back({"\\sub\\f" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
  }
  return BuildPackage({"\\sub"}, list);
}

// On a busy machine the swapping thread can be kept off the processor for a whole run, and then
// its swap comes too late, or never: each race runs again, up to this many times, until one swap
// landed while the program still worked. What must hold holds on every run.
constexpr int ATTEMPTS = 10;

// Waits (spinning: the swap must come within microseconds) until `watched` is a real
// directory, then moves it to `away` and puts a link to `target` in its place.
class Swapper {
 public:
  Swapper(const std::string& watched, const std::string& away, const std::string& target)
      : thread_([this, watched, away, target] {
          while (!stop_) {
            if (IsRealDirectory(watched) && rename(watched.c_str(), away.c_str()) == 0) {
              swapped_ = symlink(target.c_str(), watched.c_str()) == 0;
              return;
            }
          }
        }) {}
  ~Swapper() { Stop(); }
  // Ends the watch; whether a swap was made is final once this returns.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool swapped() const { return swapped_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> swapped_{false};
  std::thread thread_;
};

// qpk extract of a package of `files` files below \sub while another program swaps the folder
// DEST + `watched` for a link to an outside folder as soon as it appears: not a byte lands in
// the outside folder, the staging directory goes, and when the swap came while extract still
// worked, extract fails naming that folder. (A swap after extract had finished leaves it a
// sound exit; the race is run again.)
void ExpectSwapsNeverWrittenThrough(const std::string& watched, int files) {
  bool raced = false;
  for (int attempt = 0; attempt < ATTEMPTS && !raced; ++attempt) {
    SCOPED_TRACE(attempt);
    testing::ScratchDir scratch;
    const std::string outside = scratch.Path("outside");
    fs::create_directory(outside);
    fs::create_directory(scratch.Path("temp"));
    testing::WriteTextFile(scratch.Path("Pack.qpk"), ManyFilesPackage(files));
    const std::string dest = scratch.Path("dest");
    const std::string folder = dest + watched;

    testing::QpkRun r;
    bool swapped = false;
    {
      Swapper swapper(folder, scratch.Path("moved"), outside);
      r = testing::RunQpk({"extract", scratch.Path("Pack.qpk"), dest}, scratch.Path("temp"));
      swapper.Stop();
      swapped = swapper.swapped();
    }
    EXPECT_TRUE(fs::is_empty(outside)) << "extract wrote through the link";
    EXPECT_TRUE(fs::is_empty(scratch.Path("temp"))) << "the staging directory was left";
    if (!swapped || r.status == 0) continue;
    raced = true;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(folder + ": "), std::string::npos) << r.err;
  }
  EXPECT_TRUE(raced) << "no swap of DEST" << watched << " landed while extract worked in "
                     << ATTEMPTS << " runs";
}

// The install directory swapped for a link to an outside folder the moment it is made (as an
// unelevated program could to an elevated launcher): the launcher holds what it made, or finds
// the name not its own and takes the next, and never writes through the link.
TEST(WorkFolderSwapped, TheLauncherNeverWritesOutside) {
  bool raced = false;
  for (int attempt = 0; attempt < ATTEMPTS && !raced; ++attempt) {
    SCOPED_TRACE(attempt);
    testing::ScratchDir scratch;
    const std::string temp = scratch.Path("temp");
    const std::string outside = scratch.Path("outside");
    fs::create_directory(temp);
    fs::create_directory(outside);
    ProgramFolder program(scratch.Path("program"), ManyFilesPackage(400));
    const std::string report = scratch.Path("report");
    fs::create_directory(report);

    bool swapped = false;
    {
      Swapper swapper(temp + "/ZorviInst0", scratch.Path("moved"), outside);
      Launch launch;
      const pid_t pid = launch.Start({program.program()}, temp, report, scratch.path());
      EXPECT_TRUE(ExitedWithZero(WaitFor(pid, 300)));
      swapper.Stop();
      swapped = swapper.swapped();
    }
    EXPECT_TRUE(fs::is_empty(outside)) << "the launcher wrote through the link";
    // The held directory, moved away, was emptied again; the link is not the launcher's.
    std::error_code error;
    EXPECT_TRUE(!fs::exists(scratch.Path("moved"), error) || fs::is_empty(scratch.Path("moved")));
    if (!swapped) continue;  // the launcher was done before the swapper ran
    raced = true;
    EXPECT_TRUE(fs::is_symlink(temp + "/ZorviInst0"));
  }
  EXPECT_TRUE(raced) << "the install directory was never seen in " << ATTEMPTS << " runs";
}

// qpk extract with another program swapping DEST/sub for a link to an outside folder as soon as
// it appears: not a byte lands in the outside folder, and extract fails naming the folder.
TEST(ExtractRace, AFolderSwappedForALinkIsNeverWrittenThrough) {
  ExpectSwapsNeverWrittenThrough("/sub", 300);
}

// DEST itself swapped for a link as soon as extract makes it: extract holds what it made (or
// refuses the link it finds when it opens DEST) and fails naming DEST.
TEST(ExtractRace, TheDestinationSwappedForALinkIsNeverWrittenThrough) {
  ExpectSwapsNeverWrittenThrough("", 100);
}

// Links to outside files planted under every name extract is about to write in DEST/sub: the
// outside files keep their bytes, no link is followed, and extract fails naming them.
TEST(ExtractRace, FileLinksPlantedUnderTheNamesAreNeverWrittenThrough) {
  constexpr int FILES = 300;
  testing::ScratchDir scratch;
  const std::string outside = scratch.Path("outside");
  fs::create_directory(outside);
  for (int i = 0; i < FILES; ++i) {
    testing::WriteTextFile(outside + "/f" + std::to_string(i) + ".txt", "precious");
  }
  fs::create_directory(scratch.Path("temp"));
  testing::WriteTextFile(scratch.Path("Pack.qpk"), ManyFilesPackage(FILES));
  const std::string dest = scratch.Path("dest");

  std::atomic<bool> stop{false};
  std::atomic<int> planted{0};
  std::thread planter([&] {
    const std::string sub = dest + "/sub";
    while (!stop && !IsRealDirectory(sub)) {
    }
    for (int i = 0; i < FILES && !stop; ++i) {
      const std::string name = "/f" + std::to_string(i) + ".txt";
      if (symlink((outside + name).c_str(), (sub + name).c_str()) == 0) ++planted;
    }
  });
  const testing::QpkRun r =
      testing::RunQpk({"extract", scratch.Path("Pack.qpk"), dest}, scratch.Path("temp"));
  stop = true;
  planter.join();

  for (int i = 0; i < FILES; ++i) {
    EXPECT_EQ(testing::ReadTextFile(outside + "/f" + std::to_string(i) + ".txt"), "precious") << i;
  }
  if (planted == 0) GTEST_SKIP() << "extract wrote every file before a link was planted";
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(dest + "/sub/f"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(scratch.Path("temp"))) << "the staging directory was left";
}

// An extract interrupted while it stages or expands (SIGINT from a terminal, SIGTERM from a
// supervisor) leaves nothing in the temporary folder, and its staging directory was the user's
// alone while it stood.
TEST(ExtractInterrupted, LeavesNothingInTheTemporaryFolder) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    testing::ScratchDir scratch;
    const std::string temp = scratch.Path("temp");
    fs::create_directory(temp);
    testing::WriteTextFile(scratch.Path("Pack.qpk"), ManyFilesPackage(3000));
    const std::string staging = temp + "/qpk-extract-0.tmp";

    Launch launch;
    const pid_t pid = launch.Start(
        {QPK_PATH, "extract", scratch.Path("Pack.qpk"), scratch.Path("dest")}, temp, "", "");
    // Interrupted as soon as its staging directory holds something.
    bool seen = false;
    mode_t mode = 0;
    int status = 0;
    while (!seen) {
      struct stat info;
      if (lstat(staging.c_str(), &info) == 0 && !fs::is_empty(staging)) {
        seen = true;
        mode = info.st_mode & 07777;
        kill(pid, signalNumber);
      } else if (waitpid(pid, &status, WNOHANG) == pid) {
        break;
      }
    }
    ASSERT_TRUE(seen) << "extract ended before its staging directory was seen";
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_EQ(mode, 0700u);
    EXPECT_TRUE(fs::is_empty(temp)) << "left in the temporary folder";
  }
}

// A temporary folder that fills up while the members are staged: extract says so with the
// system's reason, not as a member that ends too soon, and leaves nothing there.
TEST(ExtractStaging, AFullTemporaryFolderIsToldWithTheSystemsReason) {
  testing::ScratchDir scratch;
  SmallFileSystem temp(scratch.Path("temp"), 256 * 1024);
  if (!temp.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  std::string large;
  for (int i = 0; large.size() < 2 * 1024 * 1024; ++i) large += std::to_string(i * 7919) + ",";
  testing::WriteTextFile(scratch.Path("Pack.qpk"),
                         BuildPackage({}, {{"\\large.bin", large}, {"\\small.txt", "small"}}));
  const testing::QpkRun r =
      testing::RunQpk({"extract", scratch.Path("Pack.qpk"), scratch.Path("dest")}, temp.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("shorter than its"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(temp.path())) << "the staging directory was left";
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
