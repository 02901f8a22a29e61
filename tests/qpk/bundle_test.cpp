// qpk bundle, run as the program itself: the three files of a setup folder, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/catalogue_reader.h"
#include "tests/codec/codec_test_util.h"
#include "tests/platform/platform_test_util.h"
#include "tests/qpk/qpk_run.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using testing::QpkRun;
using testing::RunQpk;
using testing::ScratchDir;

void Put(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  WriteFile(path.string(), bytes);
}

// A 24-bit bitmap of width by height pixels, rows padded to 4 bytes.
std::vector<uint8_t> Bitmap(uint32_t width, uint32_t height) {
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(54 + row * height, 0x80);
  auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(b.size()), 4);
  put(6, 0, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, width, 4);
  put(22, height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(30, 0, 4);
  put(34, row * height, 4);
  for (size_t i = 38; i < 54; ++i) b[i] = 0;  // resolution and colour counts
  return b;
}

struct BundleFixture {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "app";
  fs::path out = scratch.path() / "setup";
  fs::path launcher = scratch.path() / "Launcher.exe";
  fs::path splash = scratch.path() / "splash.bmp";
  std::vector<uint8_t> launcherBytes = RandomBytes(5000, 3);

  BundleFixture() {
    launcherBytes[0] = 'M';
    launcherBytes[1] = 'Z';
    Put(launcher, launcherBytes);
    Put(dir / "Installer.exe", RandomBytes(2000, 4));
    Put(dir / "docs" / "readme.txt", SampleText(4000));
    Put(splash, Bitmap(40, 30));
  }
  QpkRun Bundle(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"bundle",     dir.string(), "-o",
                                     out.string(), "--launcher", launcher.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunQpk(args);
  }
};

TEST(QpkBundle, WritesLauncherPackageAndSplash) {
  BundleFixture f;
  QpkRun r = f.Bundle({"--splash", f.splash.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes((f.out / "Setup.exe").string()), f.launcherBytes);
  EXPECT_EQ(ReadFileBytes((f.out / "setup.bmp").string()), ReadFileBytes(f.splash.string()));
  EXPECT_NE(r.out.find("40x30"), std::string::npos) << r.out;

  // The package is the folder's: what the launcher would unpack matches it.
  QpkRun verify = RunQpk({"verify", (f.out / "Pack.qpk").string()});
  EXPECT_EQ(verify.status, 0) << verify.err;
  ScratchDir extracted;
  QpkRun extract = RunQpk({"extract", (f.out / "Pack.qpk").string(), extracted.Path()});
  ASSERT_EQ(extract.status, 0) << extract.err;
  std::string difference;
  EXPECT_TRUE(testing::SameTree(f.dir.string(), extracted.Path(), &difference)) << difference;
}

TEST(QpkBundle, WithoutSplashWritesNoBitmapAndDropsAStaleOne) {
  BundleFixture f;
  Put(f.out / "setup.bmp", Bitmap(8, 8));  // from an earlier bundle
  QpkRun r = f.Bundle({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(f.out / "Setup.exe"));
  EXPECT_TRUE(fs::exists(f.out / "Pack.qpk"));
  EXPECT_FALSE(fs::exists(f.out / "setup.bmp"));
}

TEST(QpkBundle, RefusesWithAMessageAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(BundleFixture&)> spoil;
    std::vector<std::string> extra;
    const char* phrase;
  };
  const Case cases[] = {
      {"a PNG as splash",
       [](BundleFixture& f) {
         Put(f.splash,
             {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
       },
       {},
       "not a Windows bitmap"},
      {"a cut-off bitmap",
       [](BundleFixture& f) {
         std::vector<uint8_t> b = Bitmap(40, 30);
         b.resize(b.size() - 10);
         Put(f.splash, b);
       },
       {},
       "truncated pixel data"},
      {"a missing splash",
       [](BundleFixture& f) { fs::remove(f.splash); },
       {},
       "cannot open for reading"},
      {"no installer",
       [](BundleFixture& f) { fs::remove(f.dir / "Installer.exe"); },
       {},
       "no Installer.exe"},
      {"a launcher that is no program",
       [](BundleFixture& f) { Put(f.launcher, SampleText(100)); },
       {},
       "not a Windows program"},
      {"a missing launcher",
       [](BundleFixture& f) { fs::remove(f.launcher); },
       {},
       "no such launcher"},
      {"output inside the folder",
       [](BundleFixture& f) { f.out = f.dir / "setup"; },
       {},
       "must not be inside"},
      {"no folder", [](BundleFixture& f) { f.dir = f.dir / "missing"; }, {}, "no such folder"},
      {"a file for the folder",
       [](BundleFixture& f) { f.dir = f.dir / "Installer.exe"; },
       {},
       "not a directory"},
      {"a device name in the folder",
       [](BundleFixture& f) { Put(f.dir / "docs" / "aux.c", {1}); },
       {},
       "docs/aux.c: a component is a device name on Windows"},
      {"two names that differ only in case",
       [](BundleFixture& f) { Put(f.dir / "docs" / "README.TXT", {1}); },
       {},
       "docs/readme.txt: differs only in letter case"},
      {"an unknown option", [](BundleFixture&) {}, {"--splashy"}, "unknown option"},
  };
  for (const Case& c : cases) {
    BundleFixture f;
    c.spoil(f);
    std::vector<std::string> extra = {"--splash", f.splash.string()};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    QpkRun r = f.Bundle(extra);
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find("qpk: "), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.phrase), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(f.out / "Setup.exe")) << c.what;
    EXPECT_FALSE(fs::exists(f.out / "Pack.qpk")) << c.what;
    EXPECT_FALSE(fs::exists(f.out)) << c.what;
  }
}

TEST(QpkBundle, TakesTheLauncherBesideQpkWithoutTheOption) {
  // A copy of qpk with a Setup.exe beside it, as in a win32 build's bin/ or an installed pair.
  BundleFixture f;
  const fs::path bin = f.scratch.path() / "bin";
  fs::create_directories(bin);
  fs::copy_file(QPK_PATH, bin / "qpk");
  Put(bin / "Setup.exe", f.launcherBytes);
  const std::string command = "'" + (bin / "qpk").string() + "' bundle '" + f.dir.string() +
                              "' -o '" + f.out.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFileBytes((f.out / "Setup.exe").string()), f.launcherBytes);
}

}  // namespace
}  // namespace zorva
