// qpk's outputs are written beside their names and put in place only when complete: a command
// that fails leaves the file that was there byte for byte, and no temporary file behind; an
// output that is its own input is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"
#include "tests/platform/platform_test_util.h"
#include "tests/qpk/qpk_run.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using testing::QpkRun;
using testing::RunQpk;
using testing::ScratchDir;

// The names in a folder, links as themselves (TreeListing names a link by where it leads).
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(QpkOutput, AnOutputThatIsItsInputIsRefused) {
  ScratchDir work;
  const std::vector<uint8_t> text = SampleText(3000);
  WriteFile(work.Path("x"), text);
  ASSERT_EQ(RunQpk({"encode", work.Path("x"), work.Path("m")}).status, 0);
  const std::vector<uint8_t> member = ReadFileBytes(work.Path("m"));
  fs::create_hard_link(work.Path("x"), work.Path("hard link to x"));
  fs::create_symlink(work.Path("m"), work.Path("link to m"));
  struct Case {
    std::vector<std::string> args;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {{"encode", work.Path("x"), work.Path("x")}, work.Path("x"), work.Path("x")},
      {{"encode", work.Path("x"), work.Path("hard link to x")},
       work.Path("x"),
       work.Path("hard link to x")},
      {{"decode", work.Path("m"), work.Path("m")}, work.Path("m"), work.Path("m")},
      {{"decode", work.Path("link to m"), work.Path("m")}, work.Path("link to m"), work.Path("m")},
      {{"decode", work.Path("m"), work.Path("./m")}, work.Path("m"), work.Path("./m")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.in + " " + c.out);
    const QpkRun run = RunQpk(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("qpk: " + c.in + " and " + c.out + " are the same file"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(ReadFileBytes(work.Path("x")), text);
  EXPECT_EQ(ReadFileBytes(work.Path("m")), member);
  EXPECT_EQ(Names(work.path()),
            (std::vector<std::string>{"hard link to x", "link to m", "m", "x"}));
}

TEST(QpkOutput, AFailedCommandLeavesTheOutputAsItWas) {
  ScratchDir work;
  const std::vector<uint8_t> before = SampleText(777);
  const fs::path out = work.path() / "out";
  fs::create_directories(out);
  WriteFile(work.Path("damaged member"), {0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  WriteFile(work.Path("short member"), {0x10, 0});
  fs::create_directories(work.path() / "app" / std::string(200, 'd'));
  WriteFile(work.Path("app/Installer.exe"), {1});
  // 1 + 200 + 1 + 70 bytes: more than a stored name may have, so pack fails.
  WriteFile((work.path() / "app" / std::string(200, 'd') / std::string(70, 'f')).string(), {2});
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string target = (out / "target").string();
  const Case cases[] = {
      {{"decode", work.Path("damaged member"), target}, "invalid code"},
      {{"decode", work.Path("short member"), target}, "not written"},
      {{"encode", work.Path("missing"), target}, "cannot open for reading"},
      {{"pack", work.Path("app"), "-o", target}, "its stored name has 272 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    WriteFile(target, before);
    const QpkRun run = RunQpk(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(target), before);
    EXPECT_EQ(testing::TreeListing(out.string()), std::vector<std::string>{"target"});
  }
}

TEST(QpkOutput, ASucceedingCommandReplacesTheFileKeepingLinksAndDevices) {
  ScratchDir work;
  WriteFile(work.Path("x"), SampleText(3000));
  WriteFile(work.Path("real"), {9, 9, 9});
  fs::permissions(work.Path("real"), fs::perms(0640));
  fs::create_symlink("real", work.Path("link"));
  ASSERT_EQ(RunQpk({"encode", work.Path("x"), work.Path("link")}).status, 0);
  // The link still leads to the file, which now holds the member with its mode kept.
  EXPECT_TRUE(fs::is_symlink(work.Path("link")));
  ASSERT_EQ(RunQpk({"decode", work.Path("real"), work.Path("y")}).status, 0);
  EXPECT_EQ(ReadFileBytes(work.Path("y")), SampleText(3000));
  EXPECT_EQ(fs::status(work.Path("real")).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(Names(work.path()), (std::vector<std::string>{"link", "real", "x", "y"}));

  // A pipe (like a device) is written as it stands, never replaced by a file. Its reader is
  // open before qpk starts, and the member fits the pipe's buffer.
  ASSERT_EQ(mkfifo(work.Path("pipe").c_str(), 0600), 0);
  const int reader = open(work.Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const QpkRun run = RunQpk({"encode", work.Path("x"), work.Path("pipe")});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<uint8_t> piped(1 << 16);
  const ssize_t got = read(reader, piped.data(), piped.size());
  close(reader);
  ASSERT_GT(got, 0);
  piped.resize(size_t(got));
  EXPECT_EQ(piped, ReadFileBytes(work.Path("real")));
  EXPECT_TRUE(fs::is_fifo(work.Path("pipe")));
}

TEST(QpkOutput, AFailedBundleLeavesTheEarlierBundleWhole) {
  ScratchDir work;
  const fs::path app = work.path() / "app";
  fs::create_directories(app);
  WriteFile((app / "Installer.exe").string(), RandomBytes(2000, 5));
  std::vector<uint8_t> launcher = RandomBytes(3000, 6);
  launcher[0] = 'M';
  launcher[1] = 'Z';
  WriteFile(work.Path("Setup.exe"), launcher);
  const fs::path setup = work.path() / "setup";
  const std::vector<std::string> bundle = {"bundle",       app.string(), "-o",
                                           setup.string(), "--launcher", work.Path("Setup.exe")};
  ASSERT_EQ(RunQpk(bundle).status, 0);
  const std::vector<uint8_t> package = ReadFileBytes((setup / "Pack.qpk").string());

  // A new launcher, and a folder that fails to pack once the bundle's files are being written:
  // a file of 4 GiB (sparse), more than a member's declared size can hold.
  launcher[100] ^= 1;
  WriteFile(work.Path("Setup.exe"), launcher);
  WriteFile((app / "huge").string(), {});
  fs::resize_file(app / "huge", uint64_t(1) << 32);
  const QpkRun run = RunQpk(bundle);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("huge: 4 GiB or more"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes((setup / "Pack.qpk").string()), package);
  launcher[100] ^= 1;
  EXPECT_EQ(ReadFileBytes((setup / "Setup.exe").string()), launcher);
  EXPECT_EQ(testing::TreeListing(setup.string()),
            (std::vector<std::string>{"Pack.qpk", "Setup.exe"}));
}

}  // namespace
}  // namespace zorva
