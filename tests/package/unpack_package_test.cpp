// The whole unpacking on small packages built here: what ends up in the install directory, and
// that nothing is left anywhere else in the temporary folder (the staging directory is gone).
#include "package/unpack_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/staged_files.h"
#include "platform/work_dirs.h"
#include "tests/codec/codec_test_util.h"
#include "tests/package/package_test_util.h"

namespace zorva {
namespace {

using testing::FileSpec;
using testing::Join;
using testing::MakePackage;
using testing::PackageBytes;
using testing::UnpackSandbox;

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}
std::vector<uint8_t> Member(const std::string& text) {
  return EncodeToMember(Bytes(text));
}

// A data area that members are appended to, with the records that point at them.
struct DataArea {
  FileSpec Add(const std::string& name, const std::vector<uint8_t>& member) {
    FileSpec spec{name, uint32_t(bytes.size()), uint32_t(member.size())};
    bytes.insert(bytes.end(), member.begin(), member.end());
    return spec;
  }
  void Gap(size_t n) { bytes.insert(bytes.end(), n, 0xA5); }
  std::vector<uint8_t> bytes;
};

const std::vector<std::string> ONLY_INSTALL_DIR = {"ZorviInst0"};

TEST(UnpackPackage, EmptyPackageLeavesAnEmptyInstallDirectory) {
  UnpackSandbox box;
  EXPECT_EQ(box.Unpack(PackageBytes().Number(0).Number(0)), 1);
  EXPECT_TRUE(box.Installed().empty());
  EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
}

TEST(UnpackPackage, MissingPackageGivesZeroAndLeavesNoDirectory) {
  UnpackSandbox box;
  platform::File missing;
  EXPECT_FALSE(missing.OpenToReadHeld(box.packagePath().c_str()));
  platform::Directory install;
  ASSERT_TRUE(install.OpenRoot(box.installDir().c_str()));
  EXPECT_EQ(UnpackPackage(missing, install), 0);
  EXPECT_TRUE(box.Installed().empty());
  EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
}

TEST(UnpackPackage, MemberPositionsCountFromTheDataArea) {
  // Names of 2 and 4 bytes: the file count at 18, the data area at 38.
  const std::vector<uint8_t> member = Member("first member");
  PackageBytes p = MakePackage({"\\d"}, {{"\\d\\f", 0, uint32_t(member.size())}}, member);
  ASSERT_EQ(p.size(), 38u + member.size());
  UnpackSandbox box;
  EXPECT_EQ(box.Unpack(p), 1);
  EXPECT_EQ(box.Installed(), (std::vector<std::string>{"d", "d/f"}));
  EXPECT_EQ(box.InstalledText("d/f"), "first member");
  EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
}

struct TreeCase {
  const char* what;
  PackageBytes package;
  std::vector<std::string> installed;
  std::vector<std::pair<std::string, std::string>> contents;
};

std::vector<TreeCase> TreeCases() {
  const std::vector<uint8_t> first = Member("first");
  const std::vector<uint8_t> second = Member("second, a little longer");
  std::vector<TreeCase> cases;
  {
    DataArea d;
    FileSpec f = d.Add("\\f", first);
    cases.push_back({"negative directory count, then the file count",
                     PackageBytes()
                         .Number(0x80000000u)
                         .Number(1)
                         .Record(f.name, f.offset, f.size)
                         .Bytes(d.bytes),
                     {"f"},
                     {{"f", "first"}}});
  }
  {
    DataArea d;
    FileSpec f = d.Add("\\a\\f", first);
    cases.push_back({"a directory record's offset and size have no effect",
                     PackageBytes()
                         .Number(1)
                         .Record("\\a", 0xFFFFFFFF, 0xFFFFFFFF)
                         .Number(1)
                         .Record(f.name, f.offset, f.size)
                         .Bytes(d.bytes),
                     {"a", "a/f"},
                     {{"a/f", "first"}}});
  }
  {
    DataArea d;
    FileSpec f = d.Add("\\a\\b\\f", first);
    FileSpec g = d.Add("\\a\\g", second);
    cases.push_back({"a directory listed before its parent is not created",
                     MakePackage({"\\a\\b", "\\a"}, {f, g}, d.bytes),
                     {"a", "a/g"},
                     {{"a/g", "second, a little longer"}}});
  }
  {
    DataArea d;
    FileSpec f = d.Add("\\x\\f", first);
    FileSpec g = d.Add("\\g", second);
    cases.push_back({"a file in a directory with no record is skipped",
                     MakePackage({}, {f, g}, d.bytes),
                     {"g"},
                     {{"g", "second, a little longer"}}});
  }
  {
    DataArea d;
    FileSpec f1 = d.Add("\\f", first);
    FileSpec f2 = d.Add("\\f", second);
    cases.push_back({"of two records with the same name, the later one wins",
                     MakePackage({}, {f1, f2}, d.bytes),
                     {"f"},
                     {{"f", "second, a little longer"}}});
  }
  {
    DataArea d;
    FileSpec f = d.Add("\\a", first);
    FileSpec g = d.Add("\\a\\g", second);
    cases.push_back(
        {"a file named like a directory is skipped; a repeated directory changes nothing",
         MakePackage({"\\a", "\\a"}, {f, g}, d.bytes),
         {"a", "a/g"},
         {{"a/g", "second, a little longer"}}});
  }
  {
    DataArea d;
    d.Gap(7);
    FileSpec x = d.Add("\\x", first);
    d.Gap(5);
    FileSpec z = d.Add("\\z", second);
    d.Gap(9);
    FileSpec y{"\\y", x.offset, x.size};
    cases.push_back({"shared and gapped members",
                     MakePackage({}, {x, y, z}, d.bytes),
                     {"x", "y", "z"},
                     {{"x", "first"}, {"y", "first"}, {"z", "second, a little longer"}}});
  }
  {
    // Members larger than the copy buffer, of lengths around its multiples.
    DataArea d;
    std::vector<FileSpec> files;
    std::vector<std::pair<std::string, std::string>> contents;
    std::vector<std::string> installed;
    for (size_t n : {size_t(0), size_t(1), size_t(5000), size_t(20000)}) {
      std::vector<uint8_t> data = RandomBytes(n, uint32_t(n + 1));
      std::string name = "m" + std::to_string(n);
      files.push_back(d.Add("\\" + name, EncodeToMember(data)));
      contents.push_back({name, std::string(data.begin(), data.end())});
      installed.push_back(name);
    }
    std::sort(installed.begin(), installed.end());
    cases.push_back(
        {"members of several blocks", MakePackage({}, files, d.bytes), installed, contents});
  }
  return cases;
}

TEST(UnpackPackage, TreesAreRecreatedAsTheCatalogueSays) {
  for (const TreeCase& c : TreeCases()) {
    SCOPED_TRACE(c.what);
    UnpackSandbox box;
    EXPECT_EQ(box.Unpack(c.package), 1);
    EXPECT_EQ(box.Installed(), c.installed);
    for (const auto& [path, text] : c.contents) EXPECT_EQ(box.InstalledText(path), text) << path;
    EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
  }
}

TEST(UnpackPackage, NamesThatLeadOutsideTheStagingDirectoryArePassedOver) {
  const char* const hostile[] = {"..\\x",
                                 "\\..\\x",
                                 "\\a\\..\\..\\x",
                                 "x",
                                 "/..",
                                 "\\a/../../x",
                                 "\\..",
                                 "\\a\\..",
                                 "",
                                 "..",
                                 "\\a\\..\\..\\ZorviInst0\\planted"};
  const std::vector<uint8_t> member = Member("planted");
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    // As a directory record and as a file record, beside a safe directory "\a".
    PackageBytes p = MakePackage({"\\a", name}, {{name, 0, uint32_t(member.size())}}, member);
    UnpackSandbox box;
    EXPECT_EQ(box.Unpack(p), 1);
    EXPECT_EQ(box.Installed(), std::vector<std::string>{"a"});
    EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
  }
}

// Remembers what the unpacking passed over, by name.
struct PassOverLog : UnpackObserver {
  void EntryPassedOver(const PackEntry& entry, bool, PassOverReason reason) override {
    passedOver.emplace_back(entry.name, reason);
  }
  std::vector<std::pair<std::string, PassOverReason>> passedOver;
};

// Names that Windows takes for a device (the member's bytes went to the device, the file was
// lost), or changes into another name, or would make one file of two: each is passed over and
// told, and every other record still arrives.
TEST(UnpackPackage, NamesWindowsWouldNotStoreAsTheyStandArePassedOver) {
  const std::vector<uint8_t> first = Member("first");
  const std::vector<uint8_t> second = Member("second");
  const uint32_t f = uint32_t(first.size());
  const uint32_t s = uint32_t(second.size());
  std::vector<uint8_t> data = first;
  data.insert(data.end(), second.begin(), second.end());
  using R = PassOverReason;
  const std::vector<std::pair<std::string, R>> hostileDirectories = {
      {"\\AUX", R::kDeviceName},
      {"\\lpt2.d", R::kDeviceName},
      {"\\d|e", R::kForbiddenCharacter},
      {"\\dir.", R::kTrailingDotOrSpace},
      {"\\dir ", R::kTrailingDotOrSpace},
      {"\\Src", R::kCaseTwin},
      {"\\PROGRA~1", R::kShortNameAlias},
      {"\\\xe9"
       "d",
       R::kCaseTwin},
  };
  const std::vector<std::pair<std::string, R>> hostileFiles = {
      {"\\CON", R::kDeviceName},
      {"\\aux.c", R::kDeviceName},
      {"\\Nul.txt", R::kDeviceName},
      {"\\COM1", R::kDeviceName},
      {"\\com9.log", R::kDeviceName},
      {"\\src\\LPT1.txt", R::kDeviceName},
      {"\\prn .txt", R::kDeviceName},
      {"\\q?.txt", R::kForbiddenCharacter},
      {"\\a*b", R::kForbiddenCharacter},
      {"\\a<b>", R::kForbiddenCharacter},
      {"\\c:x", R::kForbiddenCharacter},
      {"\\quote\"d", R::kForbiddenCharacter},
      {"\\pipe|d", R::kForbiddenCharacter},
      {"\\tab\there", R::kForbiddenCharacter},
      {"\\esc\x1b[K", R::kForbiddenCharacter},
      {"\\trail.", R::kTrailingDotOrSpace},
      {"\\space ", R::kTrailingDotOrSpace},
      {"\\src\\keep.c.", R::kTrailingDotOrSpace},
      {"\\dir.\\f", R::kTrailingDotOrSpace},
      {"\\Readme.txt", R::kCaseTwin},
      {"\\SRC\\keep.c", R::kCaseTwin},
      {"\\src\\KEEP.C", R::kCaseTwin},
      // The alias that the file system would resolve to Installer.exe, and the twins of
      // Windows-1252's letters (under Wine, those of the system's ANSI code page).
      {"\\INSTAL~1.EXE", R::kShortNameAlias},
      {"\\\xe9.txt", R::kCaseTwin},
      {"\\\xe9"
       "d\\in.txt",
       R::kCaseTwin},
  };
  std::vector<std::string> directories = {"\\src",
                                          "\\\xc9"
                                          "d"};
  for (const auto& [name, reason] : hostileDirectories) directories.push_back(name);
  // The safe records come first, so that the hostile ones are the later spellings.
  std::vector<FileSpec> files = {{"\\Installer.exe", 0, f},
                                 {"\\readme.txt", 0, f},
                                 {"\\src\\keep.c", 0, f},
                                 {"\\\xc9.txt", 0, f}};
  for (const auto& [name, reason] : hostileFiles) files.push_back({name, f, s});

  UnpackSandbox box;
  PassOverLog log;
  EXPECT_EQ(box.Unpack(MakePackage(directories, files, data), &log), 1);
  // The file system's own name for the ANSI byte 0xC9 (capital E acute in Windows-1252), as the
  // listing gives it back: under Wine through the path's wide form.
#ifdef _WIN32
  const std::string capitalE = std::filesystem::path(std::wstring(1, L'\u00C9')).string();
#else
  const std::string capitalE = "\xc9";
#endif
  EXPECT_EQ(box.Installed(),
            (std::vector<std::string>{"Installer.exe", "readme.txt", "src", "src/keep.c",
                                      capitalE + ".txt", capitalE + "d"}));
  EXPECT_EQ(box.InstalledText("readme.txt"), "first");
  EXPECT_EQ(box.InstalledText("Installer.exe"), "first");
  EXPECT_EQ(box.InstalledText("\xc9.txt"), "first");
  EXPECT_EQ(box.InstalledText("src/keep.c"), "first");
  std::vector<std::pair<std::string, R>> expected = hostileDirectories;
  expected.insert(expected.end(), hostileFiles.begin(), hostileFiles.end());
  EXPECT_EQ(log.passedOver, expected);
  EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
}

// The records' order decides as well: the launcher carries out the plan, and tells an observer
// of every record it does not stage as it stands, the later record of a name staged in place of
// the earlier.
TEST(UnpackPackage, TheOrderOfTheRecordsIsCarriedOutAsPlanned) {
  const std::vector<uint8_t> first = Member("first");
  const std::vector<uint8_t> second = Member("second");
  const uint32_t f = uint32_t(first.size());
  const uint32_t s = uint32_t(second.size());
  std::vector<uint8_t> data = first;
  data.insert(data.end(), second.begin(), second.end());
  using R = PassOverReason;
  UnpackSandbox box;
  PassOverLog log;
  EXPECT_EQ(
      box.Unpack(
          MakePackage(
              {"\\b\\c", "\\b", "\\b"},
              {{"\\f", 0, f}, {"\\b\\c\\x", 0, f}, {"\\b", 0, f}, {"\\f", f, s}, {"\\f\\y", 0, f}},
              data),
          &log),
      1);
  EXPECT_EQ(box.Installed(), (std::vector<std::string>{"b", "f"}));
  EXPECT_EQ(box.InstalledText("f"), "second");
  const std::vector<std::pair<std::string, R>> expected = {
      {"\\b\\c", R::kNoParent},    {"\\b", R::kRepeated},        {"\\f", R::kReplaced},
      {"\\b\\c\\x", R::kNoParent}, {"\\b", R::kNameOfDirectory}, {"\\f\\y", R::kNoParent}};
  EXPECT_EQ(log.passedOver, expected);
  EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
}

// Plants links to a folder and a file outside into the staging directory as the first member
// is staged, as another program could, and remembers which links the expansion passed over.
struct LinkPlanter : UnpackObserver {
  void StagingDirMade(const char* dir, bool, uint32_t) override {
    stagingDir = dir != nullptr ? dir : "";
  }
  void MemberStaged(const PackEntry&, ExtractStatus, uint32_t) override {
    if (planted || stagingDir.empty()) return;
    planted =
        testing::MakeHostLink(outsideFolder, Join(stagingDir, "dir link")) &&
        testing::MakeHostLink(Join(outsideFolder, "precious.txt"), Join(stagingDir, "file link"));
  }
  void LinkPassedOver(const char*, const char* name) override { passedOver.push_back(name); }
  std::string outsideFolder;
  std::string stagingDir;
  bool planted = false;
  std::vector<std::string> passedOver;
};

// Links put into the staging directory while the package unpacks are neither expanded nor
// followed when the staging directory is removed: what they point to stays whole. Under Wine,
// which cannot remove a link its host made without reaching the target, the links stay in the
// staging directory, alone; and Wine shows a link to a file as a plain file, so that one is
// decoded (read, never written) like a staged member.
TEST(UnpackPackage, LinksPutIntoTheStagingDirectoryAreNeverFollowed) {
  const std::vector<uint8_t> member = Member("member");
  const uint32_t m = uint32_t(member.size());
  testing::ScratchDir outside;
  const std::string folder = outside.Path("folder");
  std::filesystem::create_directories(Join(folder, "sub"));
  testing::WriteTextFile(Join(folder, "precious.txt"), "precious");
  testing::WriteTextFile(Join(Join(folder, "sub"), "inner.txt"), "inner");

  UnpackSandbox box;
  LinkPlanter planter;
  planter.outsideFolder = folder;
  EXPECT_EQ(box.Unpack(MakePackage({"\\a"}, {{"\\Installer.exe", 0, m}, {"\\a\\f", 0, m}}, member),
                       &planter),
            1);
  if (!planter.planted) GTEST_SKIP() << "no link can be made here";

  EXPECT_EQ(testing::TreeListing(folder),
            (std::vector<std::string>{"precious.txt", "sub", "sub/inner.txt"}));
  EXPECT_EQ(testing::ReadTextFile(Join(folder, "precious.txt")), "precious");
  if (testing::RunningUnderWine()) {
    EXPECT_EQ(planter.passedOver, std::vector<std::string>{"dir link"});
    EXPECT_EQ(box.Installed(),
              (std::vector<std::string>{"Installer.exe", "a", "a/f", "file link"}));
    EXPECT_EQ(box.TempFolderNames(), (std::vector<std::string>{"ZorviInst0", "latmp0.tmp"}));
    const std::string staging = Join(box.tempFolder().string(), "latmp0.tmp");
    EXPECT_TRUE(testing::RemoveHostLink(Join(staging, "dir link")));
    EXPECT_TRUE(testing::RemoveHostLink(Join(staging, "file link")));
    EXPECT_EQ(testing::TreeListing(staging), std::vector<std::string>{});
  } else {
    std::sort(planter.passedOver.begin(), planter.passedOver.end());
    EXPECT_EQ(planter.passedOver, (std::vector<std::string>{"dir link", "file link"}));
    EXPECT_EQ(box.Installed(), (std::vector<std::string>{"Installer.exe", "a", "a/f"}));
    EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
  }
}

TEST(UnpackPackage, MalformedCataloguesAreNotActedOnAtAll) {
  const std::vector<uint8_t> member = Member("member");
  const uint32_t m = uint32_t(member.size());
  const PackageBytes good = MakePackage({"\\a"}, {{"\\a\\f", 0, m}, {"\\g", 0, m}}, member);
  struct Case {
    const char* what;
    PackageBytes package;
  };
  const Case cases[] = {
      {"cut inside the directory count", PackageBytes(good).Cut(2)},
      {"cut inside a directory record", PackageBytes(good).Cut(9)},
      {"cut inside the file count", PackageBytes(good).Cut(17)},
      {"cut inside a file record's name", PackageBytes(good).Cut(24)},
      {"cut inside the last size", PackageBytes(good).Cut(8 + 14 + 16 + 12)},
      {"huge directory count on a short file",
       PackageBytes().Number(0x7FFFFFFF).Record("\\a").Record("\\b")},
      {"huge file count after good directories", PackageBytes()
                                                     .Number(1)
                                                     .Record("\\a")
                                                     .Number(0x7FFFFFFF)
                                                     .Record("\\a\\f", 0, m)
                                                     .Bytes(member)},
      {"name length 260", PackageBytes()
                              .Number(2)
                              .Record("\\a")
                              .Number(260)
                              .Text("\\" + std::string(300, 'b'))
                              .Number(0)},
      {"name length 0xFFFFFFFF",
       PackageBytes().Number(1).Record("\\a").Number(1).Number(0xFFFFFFFF).Bytes(member)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnpackSandbox box;
    EXPECT_EQ(box.Unpack(c.package), 1);
    EXPECT_TRUE(box.Installed().empty());
    EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
  }
}

TEST(UnpackPackage, MembersBeyondTheFileStageWhatExists) {
  const std::vector<uint8_t> member = Member("a member that will be cut short by the file's end");
  const uint32_t m = uint32_t(member.size());
  struct Case {
    const char* what;
    std::vector<FileSpec> files;
    size_t dataBytes;
  };
  const Case cases[] = {
      {"member past the end", {{"\\f", 0, m + 100000}}, member.size()},
      {"member cut short", {{"\\f", 0, m}}, member.size() / 2},
      {"offset past the end", {{"\\f", 1000000, m}}, member.size()},
      {"position of 2^31 or more", {{"\\f", 0x7FFFFFF0u, m}}, member.size()},
      {"offset 0xFFFFFFFF", {{"\\f", 0xFFFFFFFFu, 0xFFFFFFFFu}}, member.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data(member.begin(), member.begin() + long(c.dataBytes));
    UnpackSandbox box;
    EXPECT_EQ(box.Unpack(MakePackage({}, c.files, data)), 1);
    EXPECT_EQ(box.Installed(), std::vector<std::string>{"f"});
    EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
  }
}

TEST(UnpackPackage, WithoutAStagingRootNothingIsStaged) {
  const std::vector<uint8_t> member = Member("member");
  UnpackSandbox box;
  {
    // A temporary folder whose path does not fit a path buffer gives no staging root.
    testing::TempFolderSetting tooLong(box.installDir() + std::string(300, 'x'));
    EXPECT_EQ(box.Unpack(MakePackage({"\\a"}, {{"\\f", 0, uint32_t(member.size())}}, member)), 1);
  }
  EXPECT_TRUE(box.Installed().empty());
  EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
}

// A stored name that makes the path in the box's staging directory (and in its install
// directory, of the same length) exactly `pathLength` bytes long: "\ddd...".
std::string NameReaching(const UnpackSandbox& box, size_t pathLength, char fill = 'd') {
  // "latmp0.tmp" and "ZorviInst0" have the same length.
  return "\\" + std::string(pathLength - box.installDir().size() - 1, fill);
}

// After the unpacking, the temporary folder holds the install directory alone, and the
// launcher's own removal takes that whole tree.
void ExpectEverythingRemovable(const UnpackSandbox& box) {
  EXPECT_EQ(box.TempFolderNames(), ONLY_INSTALL_DIR);
  platform::Directory install;
  ASSERT_TRUE(install.OpenRoot(box.installDir().c_str()));
  RemoveTree(install);
  EXPECT_TRUE(box.TempFolderNames().empty());
}

// A directory can be listed only while its path and the listing's pattern ("\*.*") fit in
// one path buffer together, that is up to 255 bytes. A longer one could be made, but nothing
// in it could be expanded and it could never be removed, so it kept the staging directory (and,
// made again, the install directory) from being removed. Files are never listed: they keep
// the 259-byte limit.
TEST(UnpackPackage, DirectoriesTooLongToListArePassedOver) {
  const std::vector<uint8_t> member = Member("member");
  const uint32_t m = uint32_t(member.size());
  struct Case {
    const char* what;
    size_t dirPath;        // 0: no directory record
    size_t filePath;       // 0: no file record
    bool fileInDirectory;  // the file's name continues the directory's
    bool expectDirectory;
    bool expectFile;
  };
  const Case cases[] = {
      {"directory of 255 bytes", 255, 0, false, true, false},
      {"directory of 256 bytes", 256, 0, false, false, false},
      {"directory of 259 bytes", 259, 0, false, false, false},
      {"file of 258 bytes in a directory of 256", 256, 258, true, false, false},
      {"file of 259 bytes in a directory of 250", 250, 259, true, true, true},
      {"file of 259 bytes at the top", 0, 259, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnpackSandbox box;
    const std::string dir = c.dirPath != 0 ? NameReaching(box, c.dirPath) : "";
    std::string file;
    if (c.filePath != 0) {
      file = c.fileInDirectory ? dir + "\\" + std::string(c.filePath - c.dirPath - 1, 'f')
                               : NameReaching(box, c.filePath, 'f');
    }
    std::vector<std::string> dirs;
    std::vector<FileSpec> files;
    if (!dir.empty()) dirs.push_back(dir);
    if (!file.empty()) files.push_back({file, 0, m});
    EXPECT_EQ(box.Unpack(MakePackage(dirs, files, member)), 1);

    std::vector<std::string> expected;
    if (c.expectDirectory) expected.push_back(dir.substr(1));
    if (c.expectFile) {
      std::string relative = file.substr(1);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      expected.push_back(relative);
    }
    EXPECT_EQ(box.Installed(), expected);
    ExpectEverythingRemovable(box);
  }
}

// A package that fuzzing found: its third directory's name is 184 bytes long, so with
// temporary folders of 55 to 67 bytes its path in the staging directory runs from 250 to 262
// bytes. At 257 the directory could not be listed and the staging directory stayed behind.
TEST(UnpackPackage, FuzzFindingLeavesNothingBehindWhateverTheTempFolderLength) {
  const std::vector<uint8_t> finding = ReadFileBytes(
      ZORVA_FUZZ_FINDINGS "/unpack_package/crash-69d4cdf44106d42036ffe4a70d1b9a43a1b7df21");
  ASSERT_EQ(finding.size(), 1468u);
  for (size_t length = 55; length <= 67; ++length) {
    SCOPED_TRACE(length);
    UnpackSandbox box(length);
    ASSERT_EQ(box.tempFolder().string().size(), length) << box.tempFolder();
    EXPECT_EQ(box.Unpack(PackageBytes().Bytes(finding)), 1);
    ExpectEverythingRemovable(box);
  }
}

struct ExtractCase {
  int32_t position;
  uint32_t size;
  ExtractStatus status;
  size_t staged;  // the bytes the staged file must hold: the package's from `position` on
};

// Stages each case's member of `package` over a file that already holds `oldContent` (which
// must be replaced whole) and checks the status and the staged bytes.
void ExpectExtracts(const std::vector<uint8_t>& package, const std::vector<ExtractCase>& cases,
                    const std::vector<uint8_t>& oldContent) {
  testing::ScratchDir dir;
  WriteFile(dir.Path("pack"), package);
  platform::File f;
  ASSERT_TRUE(f.OpenToReadHeld(dir.Path("pack").c_str()));
  platform::Directory staging;
  ASSERT_TRUE(staging.OpenRoot(dir.Path().c_str()));
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.size));
    const std::string staged = dir.Path("staged");
    WriteFile(staged, oldContent);
    uint32_t error = 0;
    EXPECT_EQ(ExtractMember(staging, "staged", f, c.position, c.size, error), c.status);
    EXPECT_EQ(error, 0u);
    std::vector<uint8_t> expected;
    if (c.staged > 0) {
      expected.assign(package.begin() + c.position, package.begin() + c.position + long(c.staged));
    }
    EXPECT_EQ(ReadFileBytes(staged), expected);
  }
  // A directory in the staging file's place.
  std::filesystem::create_directory(dir.Path("a directory"));
  uint32_t error = 0;
  EXPECT_EQ(ExtractMember(staging, "a directory", f, 0, 10, error), ExtractStatus::kCannotCreate);
  EXPECT_TRUE(testing::IsDirectory(dir.Path("a directory")));
}

// Copies exactly `size` bytes from any position, through one buffer.
TEST(ExtractMember, CopiesTheMemberBytesExactly) {
  ExpectExtracts(RandomBytes(20000, 7),
                 {
                     {100, 0, ExtractStatus::kOk, 0},
                     {100, 4095, ExtractStatus::kOk, 4095},
                     {3, 4096, ExtractStatus::kOk, 4096},
                     {11000, 8193, ExtractStatus::kOk, 8193},
                     {0, 20000, ExtractStatus::kOk, 20000},
                     {19000, 4096, ExtractStatus::kPastEnd, 1000},
                     {15000, 0xFFFFFFFFu, ExtractStatus::kPastEnd, 5000},
                     {30000, 10, ExtractStatus::kPastEnd, 0},
                     {-1, 10, ExtractStatus::kBadPosition, 0},
                     {INT32_MIN, 4096, ExtractStatus::kBadPosition, 0},
                 },
                 Bytes("old content is replaced"));
}

// Members longer than one copy block (64 KB), ending on either side of a block's end, and one
// that reaches past the end of the package in its third block.
TEST(ExtractMember, CopiesMembersOfSeveralBlocks) {
  ExpectExtracts(RandomBytes(300000, 11),
                 {
                     {1, 65535, ExtractStatus::kOk, 65535},
                     {2, 65536, ExtractStatus::kOk, 65536},
                     {3, 65537, ExtractStatus::kOk, 65537},
                     {1000, 3 * 65536 + 5, ExtractStatus::kOk, 3 * 65536 + 5},
                     {170000, 200000, ExtractStatus::kPastEnd, 130000},
                 },
                 std::vector<uint8_t>(250000, 'o'));  // longer than any member: emptied
}

// Members staged into held files are expanded through the handles that wrote them, each found
// by its file's number: a later record of a name that the file system takes for an earlier one
// ("X" for "x" on Win32) rewrites that same file, and the file listed is decoded with the later
// member; on POSIX the two names are two files. Every held file is gone afterwards, and a table
// with no room stages plain files as before.
TEST(ExtractMember, HeldFilesAreExpandedThroughTheirHandles) {
  for (const size_t room : {size_t(3), size_t(0)}) {
    SCOPED_TRACE(room);
    testing::ScratchDir dir;
    const std::vector<uint8_t> first = Member("first");
    const std::vector<uint8_t> second = Member("second, a little longer");
    const std::vector<uint8_t> third = Member("third");
    std::vector<uint8_t> package = first;
    package.insert(package.end(), second.begin(), second.end());
    package.insert(package.end(), third.begin(), third.end());
    WriteFile(dir.Path("pack"), package);
    std::filesystem::create_directory(dir.Path("staging"));
    std::filesystem::create_directory(dir.Path("install"));
    platform::File f;
    ASSERT_TRUE(f.OpenToReadHeld(dir.Path("pack").c_str()));
    platform::Directory staging;
    platform::Directory install;
    ASSERT_TRUE(staging.OpenRoot(dir.Path("staging").c_str()));
    ASSERT_TRUE(install.OpenRoot(dir.Path("install").c_str()));
    {
      platform::StagedFiles held(room);
      uint32_t error = 0;
      const int32_t at2 = int32_t(first.size());
      const int32_t at3 = at2 + int32_t(second.size());
      EXPECT_EQ(ExtractMember(staging, "x", f, 0, uint32_t(first.size()), error, held),
                ExtractStatus::kOk);
      EXPECT_EQ(ExtractMember(staging, "y", f, at3, uint32_t(third.size()), error, held),
                ExtractStatus::kOk);
      EXPECT_EQ(ExtractMember(staging, "X", f, at2, uint32_t(second.size()), error, held),
                ExtractStatus::kOk);
      ExpandTree(staging, install, nullptr, {}, &held);
    }
    EXPECT_EQ(testing::TreeListing(dir.Path("staging")), std::vector<std::string>{});
#ifdef _WIN32
    EXPECT_EQ(testing::TreeListing(dir.Path("install")), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(testing::ReadTextFile(Join(dir.Path("install"), "x")), "second, a little longer");
#else
    EXPECT_EQ(testing::TreeListing(dir.Path("install")), (std::vector<std::string>{"X", "x", "y"}));
    EXPECT_EQ(testing::ReadTextFile(Join(dir.Path("install"), "x")), "first");
    EXPECT_EQ(testing::ReadTextFile(Join(dir.Path("install"), "X")), "second, a little longer");
#endif
    EXPECT_EQ(testing::ReadTextFile(Join(dir.Path("install"), "y")), "third");
  }
}

}  // namespace
}  // namespace zorva
