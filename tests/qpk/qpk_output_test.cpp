// qpk's outputs are written beside their names and put in place only when complete: a command
// that fails leaves the file that was there byte for byte, and no temporary file behind; an
// output that is its own input is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
  WriteFile((app / "Installer.exe").string(), testing::SmallWindowsProgram());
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
            (std::vector<std::string>{"Pack.qpk", "SHA256SUMS", "Setup.exe"}));
}

// A small application, its package and a launcher, for the commands that print.
struct PrintingCommands {
  ScratchDir work;
  fs::path app = work.path() / "app";
  std::string package = work.Path("Pack.qpk");
  std::string member = work.Path("m");
  std::string launcher = work.Path("Setup.exe");

  PrintingCommands() {
    fs::create_directories(app / "docs");
    WriteFile((app / "Installer.exe").string(), testing::SmallWindowsProgram());
    WriteFile((app / "docs" / "readme.txt").string(), SampleText(3000));
    std::vector<uint8_t> program = RandomBytes(3000, 8);
    program[0] = 'M';
    program[1] = 'Z';
    WriteFile(launcher, program);
    EXPECT_EQ(RunQpk({"pack", app.string(), "-o", package}).status, 0);
    EXPECT_EQ(RunQpk({"encode", (app / "Installer.exe").string(), member}).status, 0);
  }
};

// Whatever a command prints goes to a standard output that takes nothing: the command fails,
// saying why, where it would have succeeded (its other work is done all the same).
TEST(QpkOutput, AStandardOutputThatCannotBeWrittenFailsTheCommand) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  PrintingCommands c;
  // Each command, given a name for what it writes, so that it can run twice.
  using Args = std::function<std::vector<std::string>(const std::string& tag)>;
  const std::string app = c.app.string();
  const std::string installer = (c.app / "Installer.exe").string();
  const Args commands[] = {
      [&](const std::string&) {
        return std::vector<std::string>{"list", c.package};
      },
      [&](const std::string&) {
        return std::vector<std::string>{"verify", c.package};
      },
      [&](const std::string&) {
        return std::vector<std::string>{"verify", c.package, "--against", app};
      },
      [&](const std::string& tag) {
        return std::vector<std::string>{"extract", "-v", c.package, c.work.Path("x" + tag)};
      },
      [&](const std::string& tag) {
        return std::vector<std::string>{"pack", app, "-o", c.work.Path(tag + ".qpk")};
      },
      [&](const std::string& tag) {
        return std::vector<std::string>{"bundle",     app,       "-o", c.work.Path("setup" + tag),
                                        "--launcher", c.launcher};
      },
      [&](const std::string& tag) {
        return std::vector<std::string>{"encode", "-v", installer, c.work.Path("m" + tag)};
      },
      [&](const std::string& tag) {
        return std::vector<std::string>{"decode", "-v", c.member, c.work.Path("d" + tag)};
      },
      [&](const std::string&) { return std::vector<std::string>{"--help"}; },
      [&](const std::string&) { return std::vector<std::string>{"--version"}; },
      [&](const std::string&) {
        return std::vector<std::string>{"pack", "--help"};
      },
  };
  for (const Args& command : commands) {
    const std::vector<std::string> args = command("1");
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    // It prints something, and succeeds, when its output can be written.
    const QpkRun fine = RunQpk(args);
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_NE(fine.out, "");
    const QpkRun full = testing::RunQpkWritingTo("/dev/full", command("2"));
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("qpk: standard output: No space left on device"), std::string::npos)
        << full.err;
  }
}

// A file that cannot be opened or read: every message says what the system said.
TEST(QpkOutput, AFileThatCannotBeReadIsReportedWithTheSystemsReason) {
  if (!testing::PermissionsStopUnprivilegedRuns()) {
    GTEST_SKIP() << "file permissions cannot be made to stop qpk here (root that cannot drop "
                    "CAP_DAC_OVERRIDE)";
  }
  PrintingCommands c;
  const std::string locked = c.work.Path("locked");
  WriteFile(locked, RandomBytes(100, 9));
  // Two files of one size, so that pack compares their contents before it encodes them.
  const fs::path twins = c.work.path() / "twins";
  fs::create_directories(twins);
  WriteFile((twins / "Installer.exe").string(), RandomBytes(500, 10));
  WriteFile((twins / "same size").string(), RandomBytes(500, 11));
  // A folder whose file of a unique size is encoded from it.
  const fs::path lone = c.work.path() / "lone";
  fs::create_directories(lone);
  WriteFile((lone / "Installer.exe").string(), RandomBytes(500, 12));
  // The package's own file, to compare with.
  const fs::path against = c.work.path() / "against";
  fs::copy(c.app, against, fs::copy_options::recursive);
  struct Case {
    std::vector<std::string> args;
    std::string locks;  // made mode 000 for the run
    std::string says;
  };
  const std::string denied = ": Permission denied";
  const Case cases[] = {
      {{"pack", twins.string(), "-o", c.work.Path("t.qpk")},
       (twins / "same size").string(),
       (twins / "same size").string() + ": cannot read" + denied},
      {{"pack", lone.string(), "-o", c.work.Path("l.qpk")},
       (lone / "Installer.exe").string(),
       (lone / "Installer.exe").string() + ": cannot open for reading" + denied},
      {{"verify", c.package, "--against", against.string()},
       (against / "docs" / "readme.txt").string(),
       "cannot open " + (against / "docs" / "readme.txt").string() + " for reading" + denied},
      {{"encode", locked, c.work.Path("out")},
       locked,
       locked + ": cannot open for reading" + denied},
      {{"list", c.package}, c.package, c.package + ": cannot open for reading" + denied},
      {{"verify", c.package}, c.package, c.package + ": cannot open for reading" + denied},
      {{"extract", c.package, c.work.Path("x")},
       c.package,
       c.package + ": cannot open for reading" + denied},
      {{"bundle", c.app.string(), "-o", c.work.Path("setup"), "--splash", locked, "--launcher",
        c.launcher},
       locked,
       locked + ": cannot open for reading" + denied},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.locks);
    const fs::perms before = fs::status(k.locks).permissions();
    fs::permissions(k.locks, fs::perms::none);
    const QpkRun run = testing::RunQpkUnprivileged(k.args);
    fs::permissions(k.locks, before);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(k.says), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace zorva
