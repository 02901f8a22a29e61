// qpk's command line: options in both GNU spellings, exit status 2 with a named mistake for every
// usage error, --help and --version, -q and -v.
#include <gtest/gtest.h>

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

// Runs qpk through RunQpk and checks the exit status, standard output and standard error that
// QpkRun holds. The statuses form a contract: 0 for success and for help, 2 for a mistake in the
// command line, 1 for a command that is well formed but fails while running. The tests that need
// files build them in a ScratchDir of their own, so no test depends on another. Within a test the
// order can matter: the quiet and verbose runs of verify and extract read the package that an
// earlier pack wrote. A new command belongs in this table, which drives the help checks.
const char* const COMMANDS[] = {"encode", "decode", "pack", "list", "verify", "extract", "bundle"};

TEST(QpkCommandLine, EveryCommandShowsItsOwnHelp) {
  for (const char* command : COMMANDS) {
    SCOPED_TRACE(command);
    for (const char* help : {"--help", "-h"}) {
      // --help wins over missing operands and over the other options.
      const QpkRun run = RunQpk({command, "x", help, "-q"});
      EXPECT_EQ(run.status, 0) << run.err;
      // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test.
      // The space after the command keeps a longer word that begins with the same letters from
      // passing.
      EXPECT_EQ(run.out.rfind(std::string("usage: qpk ") + command + " ", 0), 0u) << run.out;
      EXPECT_NE(run.out.find("--quiet"), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
    }
    const QpkRun viaHelp = RunQpk({"help", command});
    EXPECT_EQ(viaHelp.status, 0);
    // The whole text is compared, so the two ways to ask for help cannot drift apart.
    EXPECT_EQ(viaHelp.out, RunQpk({command, "--help"}).out);
  }
  const QpkRun top = RunQpk({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* command : COMMANDS) {
    // The two spaces before and the one after tie the match to an indented entry of the command
    // list, not to the word inside a sentence.
    EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
  }
  const QpkRun version = RunQpk({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("qpk (Zorva Setup) ", 0), 0u) << version.out;
}

TEST(QpkCommandLine, UsageErrorsExitWithTwoAndNameTheMistake) {
  ScratchDir work;
  const std::string dir = work.Path("app");
  // The folder and its Installer.exe are real, so a pack case that slipped past the option checks
  // could go on to write a package, which the checks after the loop would notice.
  fs::create_directories(dir);
  WriteFile(work.Path("app/Installer.exe"), {1});
  const std::string out = work.Path("out.qpk");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line of stderr
  };
  // Some near misses matter here. '2x' must be refused as a whole, not read as 2, and '--splashy'
  // must not pass for '--splash'. '--level=-' is a bad level, not a standard stream. A bad value
  // is reported under the long name even when the short one was typed ('-j x' names --jobs), while
  // a missing value is reported under the spelling used.
  const std::vector<Case> cases = {
      {{}, "usage: qpk COMMAND [OPTIONS] [ARGS]"},
      {{"frob"}, "qpk: unknown command 'frob'"},
      {{"--frob"}, "qpk: unknown option '--frob'"},
      {{"pack", dir}, "qpk: pack: expected DIR -o Pack.qpk"},
      {{"pack", "-o", out}, "qpk: pack: expected DIR -o Pack.qpk"},
      {{"pack", dir, "-o"}, "qpk: pack: -o needs a file name"},
      {{"pack", dir, "--output"}, "qpk: pack: --output needs a file name"},
      {{"pack", dir, "--output="}, "qpk: pack: --output needs a file name, not an empty word"},
      {{"pack", dir, "-o", out, "--level"}, "qpk: pack: --level needs a level"},
      {{"pack", dir, "-o", out, "--level", "0"}, "qpk: pack: --level takes 1 to 3, not '0'"},
      {{"pack", dir, "-o", out, "--level=4"}, "qpk: pack: --level takes 1 to 3, not '4'"},
      {{"pack", dir, "-o", out, "--level", "2x"}, "qpk: pack: --level takes 1 to 3, not '2x'"},
      {{"pack", dir, "-o", out, "--best=3"}, "qpk: pack: --best takes no value"},
      {{"pack", dir, "-o", out, "--level=-"}, "qpk: pack: --level takes 1 to 3, not '-'"},
      {{"pack", dir, "-o", out, "--faster"}, "qpk: pack: unknown option '--faster'"},
      {{"pack", dir, "-o", out, "--jobs", "0"}, "qpk: pack: --jobs takes 1 to 256, not '0'"},
      {{"pack", dir, "-o", out, "-j", "x"}, "qpk: pack: --jobs takes 1 to 256, not 'x'"},
      {{"pack", dir, "-o", out, "-x"}, "qpk: pack: unknown option '-x'"},
      {{"pack", dir, dir, "-o", out}, "qpk: pack: expected one folder"},
      {{"pack", dir, "-o", "-"}, "qpk: pack: --output '-': qpk reads and writes named files only"},
      {{"pack", "-", "-o", out}, "qpk: pack: '-': qpk reads and writes named files only"},
      {{"encode", "a"}, "qpk: encode: expected IN OUT"},
      {{"encode", "a", "b", "c"}, "qpk: encode: expected IN OUT"},
      {{"encode", "-", "b"}, "qpk: encode: '-': qpk reads and writes named files only"},
      {{"encode", "a", "b", "--level", "9"}, "qpk: encode: --level takes 1 to 3, not '9'"},
      {{"decode", "a"}, "qpk: decode: expected IN OUT"},
      {{"decode", "a", "-"}, "qpk: decode: '-': qpk reads and writes named files only"},
      {{"decode", "a", "b", "--level", "2"}, "qpk: decode: unknown option '--level'"},
      {{"list"}, "qpk: list: expected Pack.qpk"},
      {{"list", "a", "b"}, "qpk: list: expected Pack.qpk"},
      {{"verify"}, "qpk: verify: expected Pack.qpk"},
      {{"verify", "-q", "-"}, "qpk: verify: '-': qpk reads and writes named files only"},
      {{"extract", "a"}, "qpk: extract: expected Pack.qpk DEST"},
      {{"bundle", dir}, "qpk: bundle: expected DIR -o OUT"},
      {{"bundle", dir, "-o", work.Path("setup"), "--splash"},
       "qpk: bundle: --splash needs a bitmap file name"},
      {{"bundle", dir, "-o", work.Path("setup"), "--launcher"},
       "qpk: bundle: --launcher needs a program file name"},
      {{"bundle", dir, "-o", work.Path("setup"), "--splash", "-"},
       "qpk: bundle: --splash '-': qpk reads and writes named files only"},
      {{"bundle", dir, "-o", work.Path("setup"), "--splashy"},
       "qpk: bundle: unknown option '--splashy'"},
      {{"bundle", dir, "-o", work.Path("setup"), "--level=0"},
       "qpk: bundle: --level takes 1 to 3, not '0'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("qpk" + line);
    const QpkRun run = RunQpk(c.args);
    EXPECT_EQ(run.status, 2);
    // Only the first line counts, and the expected message need only begin it, so qpk may add
    // words after it. Without a newline, find gives npos and substr keeps the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')).rfind(c.message, 0), 0u) << run.err;
    // The usage errors of a command point at its help.
    if (!c.args.empty() && c.args[0] != "frob" && c.args[0] != "--frob") {
      // args[0] can be read here because the test for empty arguments comes first in the
      // condition; the bare 'qpk' case has no first word.
      EXPECT_NE(run.err.find("Try 'qpk " + c.args[0] + " --help'."), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out, "");
  }
  // Nothing was written by any of them.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(work.Path("setup")));
  EXPECT_FALSE(fs::exists(work.Path("b")));
}

TEST(QpkCommandLine, BothSpellingsOfAnOptionAndTheEndOfOptions) {
  ScratchDir work;
  // A folder whose name begins with '-' is reached after "--".
  const std::string dir = work.Path("-app");
  fs::create_directories(dir);
  WriteFile(work.Path("-app/Installer.exe"), RandomBytes(5000, 7));
  // The check on --fast at the end needs content that levels 1 and 2 encode differently, so a much
  // smaller or plainer input here could make it fail.
  WriteFile(work.Path("-app/readme.txt"), SampleText(20000));
  // All four must come to the same request: level 2 with nothing else that changes the package. In
  // the third, --best comes before --level 2, so the later option has to decide. In the fourth, -q
  // may silence output but not alter bytes.
  const std::vector<std::vector<std::string>> spellings = {
      {"pack", "-o", work.Path("a.qpk"), "--level", "2", "--", dir},
      {"pack", "-o" + work.Path("b.qpk"), "--level=2", "--", dir},
      {"pack", "--output=" + work.Path("c.qpk"), "--best", "--level", "2", "--", dir},
      {"pack", "--output", work.Path("d.qpk"), "-q", "--level=2", "--", dir},
  };
  for (const std::vector<std::string>& args : spellings) {
    const QpkRun run = RunQpk(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::vector<uint8_t> first = ReadFileBytes(work.Path("a.qpk"));
  // Empty files would all compare equal and prove nothing about the spellings.
  EXPECT_FALSE(first.empty());
  for (const char* name : {"b.qpk", "c.qpk", "d.qpk"}) {
    // Equal bytes also require that packing one folder twice gives one result, and that the
    // package does not depend on its own file name.
    EXPECT_EQ(ReadFileBytes(work.Path(name)), first) << name;
  }
  // Level 2 is the default; level 1 writes other bytes: the level options were not ignored.
  ASSERT_EQ(RunQpk({"pack", "-o", work.Path("e.qpk"), "--", dir}).status, 0);
  EXPECT_EQ(ReadFileBytes(work.Path("e.qpk")), first);
  ASSERT_EQ(RunQpk({"pack", "-o", work.Path("f.qpk"), "--fast", "--", dir}).status, 0);
  EXPECT_NE(ReadFileBytes(work.Path("f.qpk")), first);
}

TEST(QpkCommandLine, QuietKeepsOnlyErrorsVerboseNamesEveryFile) {
  ScratchDir work;
  const std::string dir = work.Path("app");
  // No Installer.exe: pack warns.
  fs::create_directories(work.path() / "app" / "sub");
  WriteFile(work.Path("app/readme.txt"), SampleText(100));
  WriteFile(work.Path("app/sub/data"), RandomBytes(100, 1));
  const std::string package = work.Path("Pack.qpk");

  const QpkRun normal = RunQpk({"pack", dir, "-o", package});
  ASSERT_EQ(normal.status, 0) << normal.err;
  EXPECT_NE(normal.err.find("warning: "), std::string::npos) << normal.err;
  // The directory is sub, and the files are readme.txt and sub/data; the packed folder itself is
  // not counted.
  EXPECT_NE(normal.out.find("1 directory, 2 files"), std::string::npos) << normal.out;

  // Order matters: verify and extract read the package that the first entry has just rewritten.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"pack", "-q", dir, "-o", package},
           {"verify", "--quiet", package},
           {"extract", "-q", package, work.Path("out")},
           {"encode", "-q", work.Path("app/readme.txt"), work.Path("m")}}) {
    SCOPED_TRACE(args[0]);
    const QpkRun quiet = RunQpk(args, work.Path("."));
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    // For pack this also shows that -q drops warnings, since the same folder made the normal run
    // warn.
    EXPECT_EQ(quiet.err, "");
  }
  // Errors still show with -q.
  const QpkRun failing = RunQpk({"verify", "-q", work.Path("missing.qpk")});
  // The command line is correct and only the file is absent, hence 1 and not the 2 of a usage
  // error.
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.err.find("missing.qpk"), std::string::npos);

  const QpkRun packed = RunQpk({"pack", "-v", dir, "-o", package});
  ASSERT_EQ(packed.status, 0) << packed.err;
  const QpkRun verified = RunQpk({"verify", "-v", package});
  ASSERT_EQ(verified.status, 0) << verified.err;
  // A new destination, because the quiet run has already filled 'out'.
  const QpkRun extracted = RunQpk({"extract", "-v", package, work.Path("out2")}, work.Path("."));
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // Stored names start at the packed folder with a backslash and use it as separator, so sub/data
  // appears as \sub\data.
  for (const char* name : {"\\readme.txt", "\\sub\\data"}) {
    EXPECT_NE(packed.out.find(std::string(name) + "\n"), std::string::npos) << packed.out;
    EXPECT_NE(verified.out.find(std::string(name) + ": sound\n"), std::string::npos)
        << verified.out;
  }
  // Directories are named too. The newline matters: without it, the line for \sub\data could not
  // match either, but a longer name such as \subway would.
  EXPECT_NE(packed.out.find("\\sub\n"), std::string::npos) << packed.out;
  EXPECT_NE(extracted.out.find("readme.txt\n"), std::string::npos) << extracted.out;
  EXPECT_NE(extracted.out.find("data\n"), std::string::npos) << extracted.out;
}

}  // namespace
}  // namespace zorva
