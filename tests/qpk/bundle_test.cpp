// qpk bundle, run as the program itself: the three files of a setup folder, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// A 24-bit bitmap of width by height pixels, rows padded to 4 bytes.
std::vector<uint8_t> Bitmap(uint32_t width, uint32_t height) {
  // Rounds the row up to a multiple of 4, as the bitmap format wants. A width of 40 gives 120
  // bytes with no padding, while 41 gives 123 + 3 = 126, 126 / 4 = 31, so 124 bytes.
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header. The fill value is not zero, so
  // each header byte has to be written below, zero fields included. Bitmap(40, 30) is 54 + 120 *
  // 30 = 3654 bytes.
  std::vector<uint8_t> b(54 + row * height, 0x80);
  // Writes the low n bytes of v, lowest first. The count matters for the 2-byte fields: four bytes
  // written at 26 would run into the bit depth at 28.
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

// Little-endian like the put in Bitmap, but for patching a finished file image. It doesn't grow
// the vector, so at + 4 must not exceed its size.
void Put32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A PE file of `size` bytes: the MZ header, the PE header at 0x80 for `machine` with the file
// header's characteristics, a PE32 optional header, and random bytes after it.
std::vector<uint8_t> PeFile(uint16_t machine, uint16_t characteristics, size_t size,
                            uint32_t seed) {
  std::vector<uint8_t> b = RandomBytes(size, seed);
  // Header fields not set below, among them the checksum and the certificate table's entry, thus
  // read as zero rather than as noise. The size must be at least 0x200; the smallest asked for
  // here is 900.
  std::fill(b.begin(), b.begin() + 0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // The 4 bytes at 0x3C of the MZ header say where the PE header starts. The offsets from 0x84 on
  // depend on this 0x80: signature 4 bytes, file header 20, so the optional header begins at 0x98.
  Put32At(b, 0x3C, 0x80);
  std::memcpy(&b[0x80], "PE\0\0", 4);
  b[0x84] = uint8_t(machine);
  b[0x85] = uint8_t(machine >> 8);
  // 0xE0 is 224: 96 bytes of fixed PE32 fields plus 16 data directories of 8 bytes.
  b[0x94] = 0xE0;  // the optional header's size
  b[0x96] = uint8_t(characteristics);
  b[0x97] = uint8_t(characteristics >> 8);
  b[0x98] = 0x0B;  // PE32
  b[0x99] = 0x01;
  return b;
}

constexpr uint16_t I386 = 0x14C;
// The DLL case below adds 0x2000 to these flags, so that it differs from an accepted installer in
// that one bit.
constexpr uint16_t EXECUTABLE = 0x0002 | 0x0100;  // an executable image, 32-bit words

// A stand-in for the launcher: a PE program with an unsealed seal slot at 0x400.
constexpr size_t FAKE_SLOT = 0x400 + 16;
std::vector<uint8_t> FakeLauncher() {
  std::vector<uint8_t> b = PeFile(I386, EXECUTABLE, 5000, 3);
  // The text has 15 characters and its closing NUL makes 16, which is why the digest's place,
  // FAKE_SLOT, lies 16 bytes after 0x400.
  std::memcpy(&b[0x400], "ZorvaSetup.seal", 16);
  // PeFile leaves random bytes here, and an unsealed slot is 32 zero bytes. The sealing test
  // relies on this when it expects 64 '0' digits after unsealing.
  std::fill(b.begin() + FAKE_SLOT, b.begin() + FAKE_SLOT + 32, 0);
  return b;
}

// A setup that bundles without complaint, for a test to spoil in one respect. The scratch folder
// is declared first because the paths after it are built from it. The output folder is
// deliberately not created, so that a test can tell a refusal that wrote nothing by its absence.
struct BundleFixture {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "app";
  fs::path out = scratch.path() / "setup";
  fs::path launcher = scratch.path() / "Launcher.exe";
  fs::path splash = scratch.path() / "splash.bmp";
  std::vector<uint8_t> launcherBytes = FakeLauncher();

  BundleFixture() {
    Put(launcher, launcherBytes);
    Put(dir / "Installer.exe", PeFile(I386, EXECUTABLE, 2000, 4));
    Put(dir / "docs" / "readme.txt", SampleText(4000));
    Put(splash, Bitmap(40, 30));
  }
  // Reads the paths at the time of the call, so a test may point dir, out or launcher elsewhere
  // first. The extra arguments come last, after the required ones.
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
  // Without --seal, a launcher whose slot is already zero is copied byte for byte. Even its zero
  // checksum stays as it was.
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
  // Compares with the source folder itself, so a file lost, added or altered on the way through
  // the package shows up, with the difference in the message.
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

// Each case changes one thing in a fresh fixture and expects its own phrase. The phrase shows that
// the bundle failed for the intended reason and not for some other one.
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
         // The header still promises 3600 bytes of pixels, but the file now ends after 3644 of its
         // 3654 bytes, 10 short.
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
      {"a short name's alias",
       [](BundleFixture& f) { Put(f.dir / "INSTAL~1.EXE", {1}); },
       {},
       "INSTAL~1.EXE: a component has the shape of a short (8.3) name and holds a '~'"},
      {"two names that differ in the case of a code page letter",
       [](BundleFixture& f) {
         // Raw bytes, not UTF-8: in Windows-1252 0xC9 and 0xE9 are the capital and small form of
         // one letter. An ASCII-only comparison of names would miss the clash. As with README.TXT,
         // the message names the one that sorts later by byte value.
         Put(f.dir / "docs" / "\xc9t\xe9", {1});
         Put(f.dir / "docs" / "\xe9t\xe9", {2});
       },
       {},
       "docs/\\xE9t\\xE9: differs only in letter case from "},
      {"an unknown option", [](BundleFixture&) {}, {"--splashy"}, "unknown option"},
      {"a text file as the installer",
       [](BundleFixture& f) { Put(f.dir / "Installer.exe", SampleText(300)); },
       {},
       "Installer.exe: not a 32-bit Windows program: it is a text file"},
      {"an empty installer",
       [](BundleFixture& f) { Put(f.dir / "Installer.exe", {}); },
       {},
       "Installer.exe: not a 32-bit Windows program: it is empty"},
      {"a 64-bit installer",
       [](BundleFixture& f) { Put(f.dir / "Installer.exe", PeFile(0x8664, EXECUTABLE, 900, 5)); },
       {},
       "not a 32-bit Windows program: it is a 64-bit Windows program (x86-64)"},
      {"a DLL as the installer",
       [](BundleFixture& f) {
         Put(f.dir / "Installer.exe", PeFile(I386, EXECUTABLE | 0x2000, 900, 5));
       },
       {},
       "not a 32-bit Windows program: it is a DLL"},
      {"a DOS program as the installer",
       [](BundleFixture& f) {
         std::vector<uint8_t> b = PeFile(I386, EXECUTABLE, 900, 5);
         // Turns the signature into "NE" while the MZ header stays whole, so the file is still a
         // program, but not one with a PE header.
         b[0x80] = 'N';
         Put(f.dir / "Installer.exe", b);
       },
       {},
       "no PE header (a program for DOS)"},
      {"an ELF program as the installer, in another letter case",
       [](BundleFixture& f) {
         // Has to go first: where file names are case-sensitive, both spellings would otherwise
         // stand side by side and the bundle could be refused for the clash of names instead.
         fs::remove(f.dir / "Installer.exe");
         Put(f.dir / "INSTALLER.exe", {0x7F, 'E', 'L', 'F', 1, 1, 1, 0});
       },
       {},
       "INSTALLER.exe: not a 32-bit Windows program: it is an ELF program"},
      {"a splash the launcher could not load",
       [](BundleFixture& f) {
         std::vector<uint8_t> b = Bitmap(40, 30);
         // Only the header claims the new size: 8000 * 3 * 8000 is 192,000,000 bytes, while the
         // file still holds 3600 bytes of pixels. The expected phrase therefore also shows that
         // the limit is reported rather than the missing pixel data.
         Put32At(b, 18, 8000);
         Put32At(b, 22, 8000);
         Put(f.splash, b);
       },
       {},
       "more than the 64 MB the launcher loads"},
      {"--seal with a launcher that has no seal slot",
       [](BundleFixture& f) { Put(f.launcher, PeFile(I386, EXECUTABLE, 3000, 6)); },
       {"--seal"},
       "cannot seal: the launcher has no seal slot"},
      {"--seal with a signed launcher",
       [](BundleFixture& f) {
         std::vector<uint8_t> b = FakeLauncher();
         // The optional header starts at 0x98, its data directories come after 96 bytes of fixed
         // fields, and the certificate table is entry 4 of 8 bytes each: 152 + 96 + 32 = 280, or
         // 0x118. The size follows at 0x11C.
         Put32At(b, 0x98 + 96 + 4 * 8, 0x1000);  // the certificate table's place and size
         Put32At(b, 0x98 + 96 + 4 * 8 + 4, 0x200);
         Put(f.launcher, b);
       },
       {"--seal"},
       "cannot seal a signed launcher"},
      {"--jobs 0", [](BundleFixture&) {}, {"--jobs", "0"}, "--jobs takes 1 to 256, not '0'"},
  };
  for (const Case& c : cases) {
    BundleFixture f;
    c.spoil(f);
    // The splash is passed in every case, after the spoiling, so the cases that break it need no
    // extra arguments. An option under test goes after it.
    std::vector<std::string> extra = {"--splash", f.splash.string()};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    QpkRun r = f.Bundle(extra);
    EXPECT_NE(r.status, 0) << c.what;
    // The program's own prefix tells a reported refusal from a crash, which would also give a
    // nonzero status.
    EXPECT_NE(r.err.find("qpk: "), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.phrase), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(f.out / "Setup.exe")) << c.what;
    EXPECT_FALSE(fs::exists(f.out / "Pack.qpk")) << c.what;
    // Stricter than the two checks before it: not even an empty output folder, or a sums file in
    // one, may be left behind.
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
  // Goes through the shell because the copy in bin has to run, not the built program. No
  // --launcher is passed, so the Setup.exe beside the copy is the one expected in the output.
  const std::string command = "'" + (bin / "qpk").string() + "' bundle '" + f.dir.string() +
                              "' -o '" + f.out.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFileBytes((f.out / "Setup.exe").string()), f.launcherBytes);
}

// The SHA-256 of a file as sha256sum prints it: a check apart from qpk's own code.
std::string Sha256sumOf(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  // sha256sum prints the digest first, 32 bytes as 64 lower-case hex digits, and then the name.
  // For a file it cannot read it prints nothing to the pipe, fgets fails and the result is empty.
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return got ? std::string(line).substr(0, 64) : "";
}

// The PE checksum as the image loader computes it, written here apart from qpk's: 16-bit
// little-endian words summed with the carry folded back, the checksum field left out, plus the
// file's length.
uint32_t ReferencePeChecksum(const std::vector<uint8_t>& b, size_t field) {
  uint32_t sum = 0;
  for (size_t at = 0; at < b.size(); at += 2) {
    // The 4-byte field is two words, and both are skipped. This works only for an even field
    // offset, since at moves in steps of 2.
    if (at == field || at == field + 2) continue;
    // A file of odd length ends in half a word, which counts as if a zero byte followed it.
    sum += b[at] | (at + 1 < b.size() ? b[at + 1] << 8 : 0);
    // Brings the carry back into the low 16 bits: 0xFFFF + 2 = 0x10001 becomes 1 + 1 = 2. The sum
    // so stays within 16 bits after each word and cannot overflow, however long the file. The
    // length is added afterwards without folding.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return ((sum & 0xFFFF) + (sum >> 16)) + uint32_t(b.size());
}

uint32_t Read32At(const std::vector<uint8_t>& b, size_t at) {
  // The casts come before the shifts because a byte is promoted to a signed int, and a top byte of
  // 0x80 or more shifted by 24 would not fit in it.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// The PE header at 0x80, then 24 bytes of signature and file header, then 64 bytes into the
// optional header: 216, or 0xD8.
constexpr size_t FAKE_CHECKSUM = 0x80 + 24 + 64;

// The checksum above is the linker's own on the launcher the win32 build makes, so that it can
// stand as the judge of the checksum qpk writes.
TEST(QpkBundle, ReferenceChecksumIsTheLinkers) {
  const fs::path setup = fs::path(ZORVA_BIN_DIR) / ".." / ".." / "win32" / "bin" / "Setup.exe";
  if (!fs::exists(setup)) GTEST_SKIP() << "no win32 build beside this one";
  const std::vector<uint8_t> b = ReadFileBytes(setup.string());
  // A real launcher's PE header need not be at 0x80, so its place is read from the MZ header
  // instead of using FAKE_CHECKSUM.
  const size_t field = Read32At(b, 0x3C) + 24 + 64;
  // Zero would mean that no checksum was written at link time, and there would be nothing to judge
  // the reference by.
  ASSERT_NE(Read32At(b, field), 0u);
  EXPECT_EQ(ReferencePeChecksum(b, field), Read32At(b, field));
}

TEST(QpkBundle, WritesSha256SumsThatSha256sumChecks) {
  BundleFixture f;
  QpkRun r = f.Bundle({"--splash", f.splash.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> sumsBytes = ReadFileBytes((f.out / "SHA256SUMS").string());
  const std::string sums(sumsBytes.begin(), sumsBytes.end());
  for (const char* name : {"Setup.exe", "Pack.qpk", "setup.bmp"}) {
    // Looks for the whole line, digest, two spaces, bare name and newline, which is the form
    // sha256sum -c reads.
    EXPECT_NE(sums.find(Sha256sumOf(f.out / name) + "  " + name + "\n"), std::string::npos)
        << name << " in\n"
        << sums;
  }
  // The listed names are relative, so the check has to run inside the folder. Its exit status is
  // zero only if the listed files are there and match.
  const std::string command = "cd '" + f.out.string() + "' && sha256sum --quiet -c SHA256SUMS";
  EXPECT_EQ(std::system(command.c_str()), 0) << sums;
  QpkRun verify = RunQpk({"verify", f.out.string()});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find("not sealed"), std::string::npos) << verify.out;
}

TEST(QpkBundle, SealsTheLauncherWithThePackagesDigestAndItsChecksum) {
  BundleFixture f;
  QpkRun r = f.Bundle({"--seal"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> sealed = ReadFileBytes((f.out / "Setup.exe").string());
  // Must hold before the loop, which indexes both vectors with the same i.
  ASSERT_EQ(sealed.size(), f.launcherBytes.size());
  // Only the slot's digest and the checksum changed.
  for (size_t i = 0; i < sealed.size(); ++i) {
    // The slot is bytes 0x410 to 0x42F and the checksum 0xD8 to 0xDB. Any other byte that differs
    // stops the test at its offset.
    const bool slot = i >= FAKE_SLOT && i < FAKE_SLOT + 32;
    const bool checksum = i >= FAKE_CHECKSUM && i < FAKE_CHECKSUM + 4;
    if (!slot && !checksum) {
      ASSERT_EQ(sealed[i], f.launcherBytes[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(Hex(&sealed[FAKE_SLOT], 32), Sha256sumOf(f.out / "Pack.qpk"));
  // The reference sums the sealed bytes, so this holds only if the checksum is taken after the
  // digest has been put in the slot.
  EXPECT_EQ(Read32At(sealed, FAKE_CHECKSUM), ReferencePeChecksum(sealed, FAKE_CHECKSUM));
  EXPECT_NE(r.out.find("sealed with the package's SHA-256 " + Sha256sumOf(f.out / "Pack.qpk")),
            std::string::npos)
      << r.out;

  // A sealed launcher bundled again without --seal is unsealed: its slot is all zero again.
  const fs::path again = f.scratch.path() / "again";
  QpkRun unsealed = RunQpk({"bundle", f.dir.string(), "-o", again.string(), "--launcher",
                            (f.out / "Setup.exe").string()});
  ASSERT_EQ(unsealed.status, 0) << unsealed.err;
  const std::vector<uint8_t> plain = ReadFileBytes((again / "Setup.exe").string());
  EXPECT_EQ(Hex(&plain[FAKE_SLOT], 32), std::string(64, '0'));
  // The unsealed launcher is not compared with the fixture's bytes, because its checksum is now
  // computed while the fixture's is zero.
  EXPECT_EQ(Read32At(plain, FAKE_CHECKSUM), ReferencePeChecksum(plain, FAKE_CHECKSUM));

  // Signed once sealed, it is not unsealed: that would break the signature.
  std::vector<uint8_t> signedLauncher = sealed;
  // The launcher is taken after sealing, so its slot holds a digest when the certificate entry is
  // added. Without --seal, qpk would have to clear that slot, hence a refusal other than the one
  // for --seal with a signed launcher.
  Put32At(signedLauncher, 0x98 + 96 + 4 * 8, 0x1000);  // the certificate table's place and size
  Put32At(signedLauncher, 0x98 + 96 + 4 * 8 + 4, 0x200);
  Put(f.scratch.path() / "Signed.exe", signedLauncher);
  QpkRun refused = RunQpk({"bundle", f.dir.string(), "-o", (f.scratch.path() / "third").string(),
                           "--launcher", (f.scratch.path() / "Signed.exe").string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("signed and sealed for another package"), std::string::npos)
      << refused.err;
}

TEST(QpkBundle, RefusesAFolderThatHoldsOtherFilesUnlessForced) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    const char* named;
  };
  const Case cases[] = {
      {"a file",
       [](const fs::path& out) {
         Put(out / "OLD-notes.txt", {1, 2});
       },
       "OLD-notes.txt"},
      {"a folder", [](const fs::path& out) { fs::create_directories(out / "old" / "x"); }, "old/"},
      {"a folder named as a bundle's file",
       [](const fs::path& out) { fs::create_directories(out / "Pack.qpk"); }, "Pack.qpk/"},
  };
  for (const Case& c : cases) {
    BundleFixture f;
    c.plant(f.out);
    QpkRun r = f.Bundle({});
    EXPECT_EQ(r.status, 1) << c.what;
    // A folder is named with a slash at its end. That is how "Pack.qpk/", a folder under a
    // permitted name, is told from the package an earlier bundle leaves.
    EXPECT_NE(r.err.find("holds what no bundle writes (" + std::string(c.named) + ")"),
              std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(f.out / "Setup.exe")) << c.what;
    if (std::string(c.named) == "Pack.qpk/") continue;  // no file can take that name
    QpkRun forced = f.Bundle({"--force"});
    EXPECT_EQ(forced.status, 0) << c.what << ": " << forced.err;
    EXPECT_TRUE(fs::exists(f.out / "Setup.exe")) << c.what;
  }
  // An earlier bundle, with or without its bitmap, is replaced without a word.
  BundleFixture f;
  // Leaves the bundle's own files in the folder. The second run has no --force, so it succeeds
  // only if these are recognised as a bundle's files.
  ASSERT_EQ(f.Bundle({"--splash", f.splash.string()}).status, 0);
  QpkRun again = f.Bundle({});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(fs::exists(f.out / "setup.bmp"));
}

TEST(QpkBundle, WarnsOfASplashLargerThanAScreen) {
  BundleFixture f;
  // One pixel over the width is enough, though the height is far below the limit. It is a warning
  // only: the status stays 0.
  Put(f.splash, Bitmap(1921, 20));
  QpkRun r = f.Bundle({"--splash", f.splash.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1921x20 pixels, larger than a screen of 1920x1200"), std::string::npos)
      << r.err;
  // Exactly the limit, which is still accepted in silence. It also replaces the earlier bundle in
  // the same folder.
  Put(f.splash, Bitmap(1920, 1200));
  r = f.Bundle({"--splash", f.splash.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("larger than a screen"), std::string::npos) << r.err;
}

// qpk verify DIST: the package, the seal against it, and the sums, each named when it differs.
TEST(QpkVerifyBundle, NamesWhatDiffers) {
  struct Case {
    const char* what;
    bool seal;
    std::function<void(BundleFixture&, const fs::path& other)> spoil;
    int status;
    std::vector<std::string> named;  // parts of the messages, each expected
    std::vector<std::string> notNamed;
  };
  // Has the signature of spoil, so it serves as a case by itself and as the first step of others.
  auto swap = [](BundleFixture& f, const fs::path& other) {
    fs::copy_file(other / "Pack.qpk", f.out / "Pack.qpk", fs::copy_options::overwrite_existing);
  };
  // Lists setup.bmp too, so it needs a bundle made with --splash, as each one in this test is. The
  // ASSERT leaves only this lambda, not the test.
  auto resum = [](BundleFixture& f) {
    const std::string command =
        "cd '" + f.out.string() + "' && sha256sum Setup.exe Pack.qpk setup.bmp > SHA256SUMS";
    ASSERT_EQ(std::system(command.c_str()), 0);
  };
  const Case cases[] = {
      {"a sound sealed bundle", true, [](BundleFixture&, const fs::path&) {}, 0, {}, {}},
      {"a swapped package",
       true,
       swap,
       1,
       {"Setup.exe: sealed for a package with SHA-256 ", "the launcher would unpack nothing",
        "Pack.qpk: SHA-256 ", "SHA256SUMS lists "},
       {}},
      {"a swapped package, summed again",
       true,
       [&](BundleFixture& f, const fs::path& other) {
         // The order matters: summed before the swap, the list would hold the old package's digest
         // and verify would complain of the sums as well. Now only the seal gives the swap away.
         swap(f, other);
         resum(f);
       },
       1,
       {"Setup.exe: sealed for a package with SHA-256 "},
       {"SHA256SUMS lists"}},
      {"an unsealed bundle's swapped package, summed again: only --against can tell",
       false,
       [&](BundleFixture& f, const fs::path& other) {
         // With neither a seal nor stale sums, nothing within the folder disagrees, so verify is
         // expected to pass.
         swap(f, other);
         resum(f);
       },
       0,
       {},
       {}},
      {"a changed bitmap",
       true,
       [](BundleFixture& f, const fs::path&) { Put(f.out / "setup.bmp", Bitmap(41, 30)); },
       1,
       {"setup.bmp: SHA-256 "},
       {"Setup.exe:"}},
      {"a file the sums do not list",
       true,
       [](BundleFixture& f, const fs::path&) { Put(f.out / "extra.dll", {1}); },
       1,
       {"extra.dll: not listed in SHA256SUMS"},
       {}},
      {"no sums",
       true,
       [](BundleFixture& f, const fs::path&) { fs::remove(f.out / "SHA256SUMS"); },
       1,
       {"SHA256SUMS: no list of digests in the bundle"},
       {}},
      {"a damaged package, summed again",
       true,
       [&](BundleFixture& f, const fs::path&) {
         std::vector<uint8_t> b = ReadFileBytes((f.out / "Pack.qpk").string());
         // Cuts the end off the package. The sums are renewed afterwards, so the package's own
         // check and the seal have to report it, and the list must not.
         b.resize(b.size() - 5);
         Put(f.out / "Pack.qpk", b);
         resum(f);
       },
       1,
       {"Pack.qpk: ", "Setup.exe: sealed for a package"},
       {"SHA256SUMS lists"}},
  };
  for (const Case& c : cases) {
    BundleFixture f;
    const fs::path otherApp = f.scratch.path() / "other-app";
    const fs::path other = f.scratch.path() / "other-setup";
    // Another installer gives another package, but one that is sound in itself. Swapping it in
    // therefore tests the seal and the sums, not the check for damage.
    Put(otherApp / "Installer.exe", PeFile(I386, EXECUTABLE, 2500, 9));
    ASSERT_EQ(RunQpk({"bundle", otherApp.string(), "-o", other.string(), "--launcher",
                      f.launcher.string()})
                  .status,
              0);
    std::vector<std::string> options = {"--splash", f.splash.string()};
    if (c.seal) options.push_back("--seal");
    ASSERT_EQ(f.Bundle(options).status, 0) << c.what;
    c.spoil(f, other);
    QpkRun r = RunQpk({"verify", f.out.string()});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    for (const std::string& part : c.named) {
      EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": " << r.err;
    }
    for (const std::string& part : c.notNamed) {
      EXPECT_EQ(r.err.find(part), std::string::npos) << c.what << ": " << r.err;
    }
    if (c.status == 0) {
      EXPECT_NE(r.out.find(c.seal ? "the launcher sealed" : "the launcher not sealed"),
                std::string::npos)
          << c.what << ": " << r.out;
      // The folder the package was packed from tells a swapped package all the same.
      QpkRun against = RunQpk({"verify", f.out.string(), "--against", f.dir.string()});
      // The expected status hangs on the word "swapped" in the case's description, so rewording a
      // case can change what is expected. Of the two cases that reach this, the sound bundle gives
      // 0 and the unsealed swapped one 1.
      EXPECT_EQ(against.status, std::string(c.what).find("swapped") == std::string::npos ? 0 : 1)
          << c.what << ": " << against.err;
    }
  }
}

TEST(QpkPack, WarnsOfNoInstallerOnlyWhenNoLetterCaseOfItIsThere) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool warned;
  };
  const Case cases[] = {
      {"Installer.exe", [](const fs::path& d) { Put(d / "Installer.exe", {1}); }, false},
      {"installer.EXE", [](const fs::path& d) { Put(d / "installer.EXE", {1}); }, false},
      {"a folder named Installer.exe",
       [](const fs::path& d) { Put(d / "Installer.exe" / "x", {1}); }, true},
      {"Installer.exe in a subfolder",
       [](const fs::path& d) { Put(d / "sub" / "Installer.exe", {1}); }, true},
      {"Installer.exe.txt", [](const fs::path& d) { Put(d / "Installer.exe.txt", {1}); }, true},
  };
  for (const Case& c : cases) {
    ScratchDir work;
    const fs::path dir = work.path() / "app";
    c.make(dir);
    QpkRun r = RunQpk({"pack", dir.string(), "-o", work.Path("p.qpk")});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    // Compares the presence of the warning with the flag, so a needless warning fails as surely as
    // a missing one. Packing succeeds either way.
    EXPECT_EQ(r.err.find("no Installer.exe at its root") != std::string::npos, c.warned)
        << c.what << ": " << r.err;
  }
}

// The number of threads changes nothing in the package; the default level is 2, --fast is 1.
TEST(QpkPack, SameBytesForEveryNumberOfJobs) {
  ScratchDir work;
  const fs::path dir = work.path() / "app";
  for (int i = 0; i < 12; ++i) {
    // Text sizes run through 3000, 10000, 17000, 24000 and 31000 bytes, so that members take
    // unequal time and several threads may finish them out of order.
    Put(dir / ("f" + std::to_string(i) + ".txt"), SampleText(3000 + 7000 * size_t(i % 5)));
    Put(dir / "bin" / ("r" + std::to_string(i) + ".bin"),
        RandomBytes(500 + 300 * size_t(i), uint32_t(i)));
  }
  auto pack = [&](const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args = {"pack", dir.string(), "-o", work.Path(name)};
    args.insert(args.end(), options.begin(), options.end());
    QpkRun r = RunQpk(args);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return ReadFileBytes(work.Path(name));
  };
  const std::vector<uint8_t> byDefault = pack("default.qpk", {});
  // The three job counts are also three spellings of the option: a separate value, -j with the
  // number attached, and the form with an equals sign.
  EXPECT_EQ(pack("jobs1.qpk", {"--jobs", "1"}), byDefault);
  EXPECT_EQ(pack("jobs2.qpk", {"-j2"}), byDefault);
  EXPECT_EQ(pack("jobs5.qpk", {"--jobs=5"}), byDefault);
  EXPECT_EQ(pack("level2.qpk", {"--level", "2", "--jobs", "3"}), byDefault);
  const std::vector<uint8_t> fast = pack("fast.qpk", {"--fast"});
  EXPECT_EQ(pack("level1.qpk", {"--level=1", "-j", "1"}), fast);
  // Guards the comparisons of levels: if the level had no effect, they would all pass without
  // showing anything.
  EXPECT_NE(fast, byDefault);
  const std::vector<uint8_t> best = pack("best1.qpk", {"--best", "--jobs", "1"});
  EXPECT_EQ(pack("best4.qpk", {"--best", "--jobs", "4"}), best);

  // bundle hands --jobs to the packer; encode takes it.
  Put(dir / "Installer.exe", PeFile(I386, EXECUTABLE, 4000, 11));
  const std::string launcher = work.Path("Setup.exe");
  Put(launcher, FakeLauncher());
  std::vector<std::vector<uint8_t>> bundled;
  for (const char* jobs : {"1", "6"}) {
    const std::string out = work.Path(std::string("setup-") + jobs);
    QpkRun r = RunQpk({"bundle", dir.string(), "-o", out, "--launcher", launcher, "--jobs", jobs});
    ASSERT_EQ(r.status, 0) << r.err;
    bundled.push_back(ReadFileBytes(out + "/Pack.qpk"));
  }
  EXPECT_EQ(bundled[0], bundled[1]);
  const std::string input = (dir / "f3.txt").string();
  // A single file of 24000 bytes, encoded with 1 and with 8 jobs. Both outputs must be the same,
  // as for whole packages.
  ASSERT_EQ(RunQpk({"encode", "--best", "-j1", input, work.Path("m1")}).status, 0);
  ASSERT_EQ(RunQpk({"encode", "--best", "--jobs=8", input, work.Path("m8")}).status, 0);
  EXPECT_EQ(ReadFileBytes(work.Path("m1")), ReadFileBytes(work.Path("m8")));
}

}  // namespace
}  // namespace zorva
