// Setup run end to end on the host: the built program, copied with a package into a folder of
// its own, started as a child process with a fresh temporary folder. The package's installer is
// a shell script that writes down what it finds.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "tests/platform/platform_test_util.h"
#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace {
namespace fs = std::filesystem;
using reliability::BuildPackage;
using reliability::ExitedWithZero;
using reliability::PackFile;
using testing::ReadTextFile;
using testing::ScratchDir;
using testing::TreeListing;
using testing::WriteTextFile;

// Writes down its arguments, its own path, its working directory, what the temporary folder
// holds while it runs and the unpacked tree; then waits a little, so that a launcher that did
// not wait for it would be caught removing the tree under it.
constexpr char RECORDING_INSTALLER[] = R"SH(#!/bin/sh
here=$(dirname "$0")
{
  echo "args:$#"
  for a in "$@"; do echo "arg:$a"; done
  echo "self:$0"
  echo "cwd:$(pwd)"
  echo "temp:$(ls -A "$TMPDIR" | tr '\n' ' ')"
  echo "tree:"
  (cd "$here" && find . -mindepth 1 | LC_ALL=C sort)
  echo "readme:$(cat "$here/docs/readme.txt")"
  echo "big:$(wc -c < "$here/docs/deep/big.bin")"
} > "$ZORVA_REPORT.part"
sleep 0.3
[ -f "$here/Installer.exe" ] && echo "still there" >> "$ZORVA_REPORT.part"
mv "$ZORVA_REPORT.part" "$ZORVA_REPORT"
)SH";

std::string BigContent() {
  std::string text;
  for (int i = 0; text.size() < 10000; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return text.substr(0, 10000);
}

std::string StandardPackage(bool withInstaller) {
  std::vector<PackFile> files = {{"\\docs\\readme.txt", "Read me first."},
                                 {"\\docs\\deep\\big.bin", BigContent()},
                                 {"\\.hidden", "h"}};
  if (withInstaller) files.push_back({"\\Installer.exe", RECORDING_INSTALLER});
  return BuildPackage({"\\docs", "\\docs\\deep", "\\empty"}, files);
}

// A place for one run: the program with its package, a temporary folder, a working directory
// elsewhere, and the installer's report.
class SetupRun {
 public:
  SetupRun() {
    fs::create_directory(ProgramDir());
    fs::create_directory(TempDir());
    fs::create_directory(WorkDir());
    fs::copy_file(ZORVA_SETUP_PROGRAM, Program());
  }
  std::string ProgramDir() const { return scratch_.Path("prog dir"); }
  std::string Program() const { return scratch_.Path("prog dir/Setup"); }
  std::string TempDir() const { return scratch_.Path("temp folder"); }
  std::string WorkDir() const { return scratch_.Path("work"); }
  std::string Report() const { return scratch_.Path("report.txt"); }

  void PutPackage(const std::string& bytes) const {
    WriteTextFile(scratch_.Path("prog dir/Pack.qpk"), bytes);
  }

  // Runs the program with `args` and returns its wait status.
  int Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    reliability::Launch launch;
    return reliability::WaitFor(launch.Start(argv, TempDir(), Report(), WorkDir()), 120);
  }

 private:
  ScratchDir scratch_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SetupProgram : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(SetupProgram, InstallerFindsItsFilesAndTheTreeGoesAfterwards) {
  SetupRun run;
  run.PutPackage(StandardPackage(true));
  const int status = run.Run(GetParam());
  EXPECT_TRUE(ExitedWithZero(status)) << status;

  const std::string installDir = run.TempDir() + "/ZorviInst0";
  const std::vector<std::string> expected = {
      "args:0",
      "self:" + installDir + "/Installer.exe",
      "cwd:" + run.WorkDir(),
      "temp:ZorviInst0 ",  // the staging directory is gone before the installer starts
      "tree:",
      "./.hidden",
      "./Installer.exe",
      "./docs",
      "./docs/deep",
      "./docs/deep/big.bin",
      "./docs/readme.txt",
      "./empty",
      "readme:Read me first.",
      "big:10000",
      "still there",
  };
  EXPECT_EQ(Lines(ReadTextFile(run.Report())), expected);
  EXPECT_TRUE(TreeListing(run.TempDir()).empty()) << "the install directory is removed";
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SetupProgram,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--help", "/S", "two words",
                                                                    "-d", "/tmp"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& caseInfo) {
                           return caseInfo.param.empty() ? std::string("no_arguments")
                                                         : std::string("arguments");
                         });

TEST(SetupProgram, UnpacksTheSameBytes) {
  // The installer copies the unpacked tree out before it goes, so its bytes can be compared.
  SetupRun run;
  const std::string big = BigContent();
  const std::string copier = "#!/bin/sh\ncp -R \"$(dirname \"$0\")\" \"$ZORVA_REPORT\"\n";
  run.PutPackage(BuildPackage({"\\d"}, {{"\\Installer.exe", copier},
                                        {"\\d\\big.bin", big},
                                        {"\\d\\empty.txt", ""},
                                        {"\\d\\one", "1"}}));
  EXPECT_TRUE(ExitedWithZero(run.Run({})));
  EXPECT_EQ(ReadTextFile(run.Report() + "/d/big.bin"), big);
  EXPECT_EQ(ReadTextFile(run.Report() + "/d/one"), "1");
  EXPECT_TRUE(testing::Exists(run.Report() + "/d/empty.txt"));
  EXPECT_EQ(ReadTextFile(run.Report() + "/d/empty.txt"), "");
  EXPECT_EQ(ReadTextFile(run.Report() + "/Installer.exe"), copier);
  EXPECT_TRUE(TreeListing(run.TempDir()).empty());
}

struct NothingToStart {
  const char* description;
  bool withPackage;
  std::string package;
};

void PrintTo(const NothingToStart& c, std::ostream* out) {
  *out << c.description;
}

class SetupProgramWithoutInstaller : public ::testing::TestWithParam<NothingToStart> {};

TEST_P(SetupProgramWithoutInstaller, LeavesNothingBehind) {
  SetupRun run;
  if (GetParam().withPackage) run.PutPackage(GetParam().package);
  EXPECT_TRUE(ExitedWithZero(run.Run({"--install"})));
  EXPECT_FALSE(testing::Exists(run.Report()));
  EXPECT_TRUE(TreeListing(run.TempDir()).empty());
  EXPECT_TRUE(TreeListing(run.WorkDir()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupProgramWithoutInstaller,
    ::testing::Values(NothingToStart{"no_package", false, ""},
                      NothingToStart{"package_without_installer", true, StandardPackage(false)},
                      NothingToStart{"empty_package", true, std::string(8, '\0')},
                      NothingToStart{"installer_is_a_directory", true,
                                     BuildPackage({"\\Installer.exe"}, {})}),
    [](const ::testing::TestParamInfo<NothingToStart>& caseInfo) {
      return std::string(caseInfo.param.description);
    });

}  // namespace
}  // namespace zorva
