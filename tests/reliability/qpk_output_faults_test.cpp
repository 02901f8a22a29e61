// qpk pack killed or failing half-way: the package that was at its output stays byte for byte,
// and the temporary file it was writing beside it is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Bytes that do not compress, so that packing them takes a while.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, 0);
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = char(seed >> 24);
  }
  return bytes;
}

// A folder packed once into `outDir`/Pack.qpk; the tests then change the folder and pack again.
struct PackedFolder {
  explicit PackedFolder(const std::string& outFolder) : outDir(outFolder) {
    fs::create_directories(src + "/docs");
    testing::WriteTextFile(src + "/Installer.exe", "MZ the installer");
    testing::WriteTextFile(src + "/docs/readme.txt", "read me");
    fs::create_directories(outDir);
    const testing::QpkRun pack = testing::RunQpk({"pack", src, "-o", out()});
    EXPECT_EQ(pack.status, 0) << pack.err;
    before = testing::ReadTextFile(out());
  }
  std::string out() const { return outDir + "/Pack.qpk"; }

  testing::ScratchDir scratch;
  std::string src = scratch.Path("src");
  std::string outDir;
  std::string before;
};

// True once a file other than Pack.qpk in `dir` holds bytes: the new package being written.
bool WritingBeside(const std::string& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::error_code error;
    if (e.path().filename() != "Pack.qpk" && fs::file_size(e.path(), error) > 0 && !error) {
      return true;
    }
  }
  return false;
}

TEST(InterruptedPack, LeavesThePackageThatWasThere) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    testing::ScratchDir outer;
    PackedFolder folder(outer.Path("out"));
    for (uint32_t i = 0; i < 8; ++i) {
      testing::WriteTextFile(folder.src + "/data" + std::to_string(i), Noise(4 << 20, i));
    }
    Launch launch;
    const pid_t pid = launch.Start({QPK_PATH, "pack", folder.src, "-o", folder.out()}, "", "", "");
    ASSERT_GT(pid, 0);
    // Waits until the new package is being written, or qpk has ended without getting there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool writing = false;
    bool ended = false;
    int status = 0;
    while (!writing && !ended && std::chrono::steady_clock::now() < deadline) {
      writing = WritingBeside(folder.outDir);
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!writing && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(ended) << "qpk ended before it wrote anything";
    ASSERT_TRUE(writing) << "qpk wrote nothing within five minutes";
    ASSERT_EQ(kill(pid, signal), 0);
    status = WaitFor(pid, 300);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_EQ(testing::ReadTextFile(folder.out()), folder.before);
    EXPECT_EQ(testing::TreeListing(folder.outDir), std::vector<std::string>{"Pack.qpk"});
  }
}

TEST(FailedPack, LeavesThePackageThatWasThere) {
  {
    // A file of 4 GiB (sparse): no member's declared size can hold it.
    testing::ScratchDir outer;
    PackedFolder folder(outer.Path("out"));
    fs::resize_file(folder.src + "/docs/readme.txt", uint64_t(1) << 32);
    const testing::QpkRun r = testing::RunQpk({"pack", folder.src, "-o", folder.out()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("readme.txt: 4 GiB or more"), std::string::npos) << r.err;
    EXPECT_EQ(testing::ReadTextFile(folder.out()), folder.before);
    EXPECT_EQ(testing::TreeListing(folder.outDir), std::vector<std::string>{"Pack.qpk"});
  }
  {
    // The package's file system fills up.
    testing::ScratchDir outer;
    SmallFileSystem small(outer.Path("small"), 256 << 10);
    if (!small.ok()) {
      std::printf("skipped (cannot mount a small tmpfs here): a full file system\n");
    } else {
      PackedFolder folder(small.path());
      testing::WriteTextFile(folder.src + "/big", Noise(1 << 20, 1));
      const testing::QpkRun r = testing::RunQpk({"pack", folder.src, "-o", folder.out()});
      EXPECT_EQ(r.status, 1);
      // The package's name and the system's reason.
      EXPECT_NE(r.err.find(folder.out() + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(": No space left on device"), std::string::npos) << r.err;
      EXPECT_EQ(testing::ReadTextFile(folder.out()), folder.before);
      EXPECT_EQ(testing::TreeListing(folder.outDir), std::vector<std::string>{"Pack.qpk"});
    }
  }
  if (!testing::PermissionsStopUnprivilegedRuns()) {
    std::printf("skipped (file permissions cannot stop qpk here): a file that cannot be read\n");
  } else {
    testing::ScratchDir outer;
    PackedFolder folder(outer.Path("out"));
    fs::permissions(folder.src + "/docs/readme.txt", fs::perms::none);
    const testing::QpkRun r = testing::RunQpkUnprivileged({"pack", folder.src, "-o", folder.out()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("readme.txt: cannot open for reading: Permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testing::ReadTextFile(folder.out()), folder.before);
    EXPECT_EQ(testing::TreeListing(folder.outDir), std::vector<std::string>{"Pack.qpk"});
  }
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
