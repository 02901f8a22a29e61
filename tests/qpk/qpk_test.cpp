// qpk pack, list, extract and verify, run as the program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "package/catalogue_reader.h"
#include "tests/codec/codec_test_util.h"
#include "tests/package/package_test_util.h"
#include "tests/platform/platform_test_util.h"
#include "tests/qpk/qpk_run.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using testing::FileSpec;
using testing::QpkRun;
using testing::RunQpk;
using testing::SameTree;
using testing::ScratchDir;
using testing::TreeListing;

// A small folder as a setup would ship it: nested and empty directories, identical files,
// empty files, text and binary data.
void MakeTree(const fs::path& root) {
  // No directory is made for the files here, so Put has to create the missing parents. The tree
  // comes to 8 files and 8 directories, counting each level of the deep chain, and to 6 distinct
  // contents; several tests below depend on these numbers, so a change here has to be carried into
  // them.
  Put(root / "Installer.exe", RandomBytes(3000, 1));
  Put(root / "docs" / "readme.txt", SampleText(30000));
  // The same text under a second name, so that pack has two files to store as one member.
  Put(root / "docs" / "copy of readme.txt", SampleText(30000));
  // One byte short of the readme, which makes it a different content that needs a member of its
  // own.
  Put(root / "docs" / "shorter.txt", SampleText(29999));
  Put(root / "bin" / "data.bin", RandomBytes(10000, 2));
  // Four directories deep, with nothing else in the upper three: their records must exist although
  // no file lies directly in them.
  Put(root / "deep" / "a" / "b" / "c" / "leaf", SampleText(5));
  // Two empty files are identical contents as well, so they too share one member.
  Put(root / "zero", {});
  Put(root / "also zero", {});
  // No file leads to these two directories, so extract can recreate them only from their own
  // records.
  fs::create_directories(root / "empty" / "inside empty");
}

// Reads a package's catalogue in the test process, giving tests the records themselves to check
// instead of the text that qpk prints. Names are in stored form, with a leading backslash and
// backslashes between components.
struct Catalogue {
  // When the package cannot be opened, the lists stay empty and the result keeps its initial
  // value. The tests therefore assert result.status before they use an entry.
  explicit Catalogue(const std::string& package) {
    std::FILE* f = std::fopen(package.c_str(), "rb");
    if (f == nullptr) return;
    // One call fills both lists and the result. The file is closed right after, so everything the
    // tests look at later comes from the lists and not from the open file.
    result = ReadCatalogue(f, directories, files);
    std::fclose(f);
  }
  // Walks the list from its head and returns the first record with exactly this stored name, or
  // null when there is none. The pointer leads into the files list, so use it only while this
  // object lives.
  const PackEntry* File(const std::string& name) const {
    for (const PackEntry* e = files.head; e != nullptr; e = e->next) {
      if (name == e->name) return e;
    }
    return nullptr;
  }
  // Keeps the order of the catalogue and does not sort, because the test of the record order
  // compares this vector as it stands.
  std::vector<std::string> DirectoryNames() const {
    std::vector<std::string> names;
    for (const PackEntry* e = directories.head; e != nullptr; e = e->next) names.push_back(e->name);
    return names;
  }
  EntryList directories;
  EntryList files;
  CatalogueResult result;
};

// A packed tree, extracted again by each test as it needs.
class QpkTest : public ::testing::Test {
 protected:
  // Packs a fresh tree before each test. A failed ASSERT here makes gtest skip the test body, so
  // the bodies can take for granted that the package exists.
  void SetUp() override {
    MakeTree(src());
    const QpkRun pack = RunQpk({"pack", src().string(), "-o", package()});
    ASSERT_EQ(pack.status, 0) << pack.err;
  }
  fs::path src() const { return work.path() / "src"; }
  std::string package() const { return work.Path("Pack.qpk"); }
  // Makes the folder on every call; create_directories does nothing when it is already there. That
  // lets a test pass tmp() to a run and afterwards ask whether tmp() is empty without fs::is_empty
  // throwing for a missing folder.
  std::string tmp() const {
    fs::create_directories(work.path() / "tmp");
    return work.Path("tmp");
  }
  std::vector<uint8_t> PackageBytes() const { return ReadFileBytes(package()); }
  // Replaces the fixture's package in place, so later runs on package() read the changed bytes.
  void WritePackage(const std::vector<uint8_t>& bytes) const { WriteFile(package(), bytes); }

  // gtest builds a new fixture object for each test, so this folder and all that lies under it is
  // not shared between tests.
  ScratchDir work;
};

TEST_F(QpkTest, PackThenExtractReproducesTheTree) {
  // The temporary folder is one that the test owns, so whatever extract leaves behind in it can be
  // seen below.
  const QpkRun extract = RunQpk({"extract", package(), work.Path("out")}, tmp());
  EXPECT_EQ(extract.status, 0) << extract.err;
  std::string difference;
  // The condition is evaluated before the message is streamed, so difference is already filled in
  // when a failure prints it.
  EXPECT_TRUE(SameTree(src().string(), work.Path("out"), &difference)) << difference;
  // The staging directory went away again.
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(QpkTest, RecordsAreSortedWithParentsFirst) {
  // MakeTree creates docs before bin and Installer.exe before all else, so the order checked here
  // comes from pack and not from the order of creation.
  Catalogue c(package());
  ASSERT_EQ(c.result.status, CatalogueStatus::kOk);
  // Comparing whole vectors checks the order as well as the names. A parent's name is a prefix of
  // its child's, so plain sorting puts \deep before \deep\a, and a reader in list order meets each
  // directory before what it holds.
  EXPECT_EQ(
      c.DirectoryNames(),
      (std::vector<std::string>{"\\bin", "\\deep", "\\deep\\a", "\\deep\\a\\b", "\\deep\\a\\b\\c",
                                "\\docs", "\\empty", "\\empty\\inside empty"}));
  std::vector<std::string> files;
  // The order is by byte value: 'I' (0x49) comes before 'a' (0x61), so \Installer.exe precedes
  // \also zero, which an order blind to letter case would turn round.
  for (const PackEntry* e = c.files.head; e != nullptr; e = e->next) files.push_back(e->name);
  EXPECT_EQ(files,
            (std::vector<std::string>{"\\Installer.exe", "\\also zero", "\\bin\\data.bin",
                                      "\\deep\\a\\b\\c\\leaf", "\\docs\\copy of readme.txt",
                                      "\\docs\\readme.txt", "\\docs\\shorter.txt", "\\zero"}));
}

TEST_F(QpkTest, IdenticalFilesShareOneMember) {
  Catalogue c(package());
  ASSERT_EQ(c.result.status, CatalogueStatus::kOk);
  const PackEntry* readme = c.File("\\docs\\readme.txt");
  const PackEntry* copy = c.File("\\docs\\copy of readme.txt");
  const PackEntry* shorter = c.File("\\docs\\shorter.txt");
  const PackEntry* zero = c.File("\\zero");
  const PackEntry* alsoZero = c.File("\\also zero");
  // The test ends here if a record is missing, before the null pointer would be dereferenced
  // below.
  ASSERT_TRUE(readme && copy && shorter && zero && alsoZero);
  // Sharing shows in the records: both names carry the same offset and size, so the member's bytes
  // are in the package once.
  EXPECT_EQ(readme->offset, copy->offset);
  EXPECT_EQ(readme->size, copy->size);
  EXPECT_NE(readme->offset, shorter->offset);
  EXPECT_EQ(zero->offset, alsoZero->offset);
  // Six distinct contents: the data area holds exactly their members, one after another.
  uint64_t end = 0;
  // Takes the furthest end instead of adding up the sizes, because records that share a member
  // would be counted twice. The addition is done in 64 bits so that offset plus size cannot wrap.
  for (const PackEntry* e = c.files.head; e != nullptr; e = e->next) {
    end = std::max<uint64_t>(end, uint64_t(e->offset) + e->size);
  }
  // Offsets count from the start of the data area, so dataStart has to be added before the
  // furthest end can be compared with the file's length.
  EXPECT_EQ(c.result.dataStart + end, PackageBytes().size());
}

TEST_F(QpkTest, PackingIsDeterministic) {
  // The same folder packed a second time under another name: neither the time nor the package's
  // own name may enter the bytes.
  const QpkRun again = RunQpk({"pack", src().string(), "-o", work.Path("again.qpk")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFileBytes(work.Path("again.qpk")), PackageBytes());
  // A copy made elsewhere, at another time, in another order of creation.
  const fs::path copy = work.path() / "elsewhere" / "copy";
  fs::create_directories(copy);
  std::vector<fs::path> paths;
  // The paths are gathered first because the directory iterator only goes forward, and the copy is
  // to be made in the reverse order.
  for (const auto& e : fs::recursive_directory_iterator(src())) paths.push_back(e.path());
  // The iterator yields a directory before its contents, so the reverse walk creates files first
  // and their directories come into being through Put.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    const fs::path target = copy / fs::relative(*it, src());
    // This branch matters for the empty directories, which no file would create. For a directory
    // that already exists it changes nothing.
    if (fs::is_directory(*it)) {
      fs::create_directories(target);
    } else {
      Put(target, ReadFileBytes(it->string()));
    }
  }
  const QpkRun copied = RunQpk({"pack", copy.string(), "-o", work.Path("copy.qpk")});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(ReadFileBytes(work.Path("copy.qpk")), PackageBytes());
}

// A package written into the folder it packs would overwrite a file of that folder, or be packed
// into itself next time: refused, and the file at its name is left alone.
TEST(QpkEncode, EveryLevelGivesTheMemberOfTheWholeFile) {
  // Longer than a read block; level 3 makes its two members in scratch files beside the output
  // and keeps the smaller, leaving nothing else there.
  ScratchDir work;
  // 1,048,576 + 7,000 + 5,000 bytes, text followed by random data, so one input holds a stretch
  // that compresses well and one that hardly does.
  const std::vector<uint8_t> input = Concat({SampleText((1 << 20) + 7000), RandomBytes(5000, 2)});
  // Input and output have separate folders, so that a listing of the output folder shows just what
  // encode wrote there.
  fs::create_directories(work.path() / "in");
  fs::create_directories(work.path() / "out");
  const std::string in = work.Path("in/x");
  WriteFile(in, input);
  for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    // The name is the same at every level, so from the second level on encode also has to replace
    // an existing output.
    const std::string member = work.Path("out/m");
    const QpkRun run = RunQpk({"encode", "--level", std::to_string(level), in, member});
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected bytes come from encoding the whole input in this process at the same level.
    // EXPECT_TRUE on the comparison keeps the bytes of both vectors out of the failure message.
    EXPECT_TRUE(ReadFileBytes(member) == EncodeToMember(input, level));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work.path() / "out")) {
      names.push_back(e.path().filename().string());
    }
    // Exactly one name may remain. A scratch file left beside the output would show up here, at
    // the level that left it.
    EXPECT_EQ(names, std::vector<std::string>{"m"});
  }
}

TEST_F(QpkTest, PackRefusesAnOutputInsideItsFolder) {
  // Keeps the content at hand, to show at the end that the refused runs did not touch the file.
  const std::vector<uint8_t> notes = SampleText(500);
  Put(src() / "docs" / "notes.txt", notes);
  // The link lies outside the packed folder but leads into it, so comparing the path as text with
  // the folder's path would not find the output inside.
  fs::create_directory_symlink(src() / "docs", work.path() / "link to docs");
  // Four ways into the folder: a new file at its root, an existing file further down, that same
  // file through the link, and a path with ".." parts that goes out and back in, ending at
  // src/new.qpk.
  const std::string outputs[] = {
      (src() / "Pack.qpk").string(),
      (src() / "docs" / "notes.txt").string(),
      (work.path() / "link to docs" / "notes.txt").string(),
      (src() / "docs" / ".." / ".." / "src" / "new.qpk").string(),
  };
  for (const std::string& out : outputs) {
    SCOPED_TRACE(out);
    const QpkRun run = RunQpk({"pack", src().string(), "-o", out});
    EXPECT_EQ(run.status, 1);
    // The message has to show the output as it was given, links and ".." included, and not the
    // resolved path.
    EXPECT_NE(run.err.find(out + ": the package must not be inside the folder it packs"),
              std::string::npos)
        << run.err;
  }
  // Covers the second and third outputs at once, which are the same file by two routes. The two
  // checks after it cover the first and the fourth.
  EXPECT_EQ(ReadFileBytes((src() / "docs" / "notes.txt").string()), notes);
  EXPECT_FALSE(fs::exists(src() / "Pack.qpk"));
  EXPECT_FALSE(fs::exists(src() / "new.qpk"));
}

TEST(QpkPack, EveryMemberIsItsFileEncodedWhole) {
  // Files of several of the encoder's read blocks, more of them than threads are likely to
  // wait behind the first: streamed, held and written in order, each member is still the
  // whole-file encoding of its file.
  ScratchDir work;
  const fs::path src = work.path() / "src";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  // 2,900,000 bytes, and first in the catalogue, because 'I' sorts before 'd': the parts behind it
  // may be ready long before it is.
  files.push_back({"\\Installer.exe", Concat({SampleText(2500000), RandomBytes(400000, 3)})});
  // Every third part is random and the rest are text. Part 10 (i = 0) has 90000 * 0 = 0 bytes, so
  // an empty file goes through the same path; part 11 has 1,107,000 bytes of text and part 13 has
  // 270,000 random ones. Numbering from 10 keeps two digits, so the byte order of the names is the
  // order of i.
  for (int i = 0; i < 12; ++i) {
    files.push_back({"\\data\\part" + std::to_string(10 + i),
                     i % 3 == 0 ? RandomBytes(size_t(90000 * i), uint32_t(i))
                                : SampleText(size_t(1100000 + 7000 * i))});
  }
  for (const auto& f : files) {
    // Turns the stored name into a path under src: "\data\part10" loses its first backslash and
    // becomes "data/part10". The stored form is kept in files for the lookup further down.
    std::string relative = f.first.substr(1);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    Put(src / relative, f.second);
  }
  const std::string package = work.Path("Pack.qpk");
  // The comparison at the end encodes with MIN_LEVEL, so this test also holds --fast to mean that
  // level.
  const QpkRun pack = RunQpk({"pack", src.string(), "-o", package, "--fast"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  Catalogue c(package);
  ASSERT_EQ(c.result.status, CatalogueStatus::kOk);
  const std::vector<uint8_t> bytes = ReadFileBytes(package);
  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    const PackEntry* e = c.File(f.first);
    ASSERT_NE(e, nullptr);
    // Position in the package file: the offset counts from the data area and not from the start of
    // the file.
    const size_t start = size_t(c.result.dataStart) + size_t(e->offset);
    // Has to come before the slice below, since iterators past the end of bytes would be undefined
    // behaviour.
    ASSERT_LE(start + e->size, bytes.size());
    // Cuts the member out of the package and compares it with the encoding of the whole file made
    // in one piece, so an error in joining blocks or in the order of writing shows up here under
    // the file's name.
    EXPECT_TRUE(
        std::vector<uint8_t>(bytes.begin() + long(start), bytes.begin() + long(start + e->size)) ==
        EncodeToMember(f.second, MIN_LEVEL));
  }
}

TEST_F(QpkTest, ListShowsTheCatalogueAndTotals) {
  // The checks look for pieces of the output and not for the whole, because the packed sizes and
  // percentages depend on the encoder. The line for a directory is known completely, with dashes
  // in place of numbers.
  const QpkRun list = RunQpk({"list", package()});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\ndir              -             -        -  \\deep\\a\\b\\c\n"),
            std::string::npos)
      << list.out;
  // The spaces on both sides make it a column of its own and not part of a longer number.
  EXPECT_NE(list.out.find(" 30000 "), std::string::npos) << list.out;  // a declared size
  EXPECT_NE(list.out.find("%  \\docs\\readme.txt\n"), std::string::npos) << list.out;
  // Eight files in six members: the two readme files share one, and so do the two empty files.
  EXPECT_NE(list.out.find("8 directories, 8 files in 6 members"), std::string::npos) << list.out;
}

TEST(QpkList, ColumnsStayAlignedWithLongAndUtf8NamesAndCountsAgree) {
  ScratchDir work;
  const fs::path src = work.path() / "src";
  const std::string longName(150, 'l');
  // The accented letter takes two bytes in UTF-8, so a column padded by characters and one padded
  // by bytes would part here. The stored name has 1 + 9 + 1 + 154 = 165 bytes.
  Put(src / "r\xc3\xa9sum\xc3\xa9s" / (longName + ".txt"), SampleText(1000));
  const std::string package = work.Path("Pack.qpk");
  ASSERT_EQ(RunQpk({"pack", "-q", src.string(), "-o", package}).status, 0);
  const QpkRun list = RunQpk({"list", package});
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> lines;
  // Splits the output at its newlines. The condition sets end before the body reads it, and text
  // after the last newline would be dropped.
  for (size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(list.out.substr(at, end - at));
  }
  // A header, one directory, one file and two lines of totals. The assertion also protects the
  // indexing below.
  ASSERT_EQ(lines.size(), 5u) << list.out;
  // The header, the directory and the file: every column begins at the same byte, the name last.
  const size_t nameColumn = lines[0].find("name");
  ASSERT_NE(nameColumn, std::string::npos);
  // Comparing everything from the column to the end of the line shows that the name starts exactly
  // there and that nothing follows it.
  EXPECT_EQ(lines[1].substr(nameColumn), "\\r\xc3\xa9sum\xc3\xa9s");
  EXPECT_EQ(lines[2].substr(nameColumn), "\\r\xc3\xa9sum\xc3\xa9s\\" + longName + ".txt");
  for (const std::string& line : {lines[1], lines[2]}) {
    // Exactly two spaces stand before the name, and the character before them is the last of the
    // preceding column, which must therefore be filled up to its right edge.
    EXPECT_EQ(line.substr(nameColumn - 2, 2), "  ") << line;
    EXPECT_NE(line[nameColumn - 3], ' ') << line;
  }
  // Searching backwards from position 0 can match only at the start, so this asks whether the line
  // begins with the text. The counts of one must use the singular.
  EXPECT_EQ(lines[3].rfind("1 directory, 1 file in 1 member; ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "unpacks to 1000 bytes");
}

TEST_F(QpkTest, MalformedCatalogueIsReportedWithItsOffset) {
  // The directory count, then "\bin" (4 + 4 + 4 + 4 bytes), then the cut inside "\deep".
  std::vector<uint8_t> bytes = PackageBytes();
  // Keeps 27 bytes. The first record takes bytes 4 to 19, the second begins at 20 and its name at
  // 24, so three bytes of that name are left.
  bytes.resize(4 + 16 + 4 + 3);
  WritePackage(bytes);
  // The reported position is where the unreadable name starts, byte 24, and not byte 27 where the
  // file ends. Records are counted from 1.
  const std::string where = "malformed catalogue at byte 24, in the name of directory record 2";
  for (const char* command : {"list", "verify"}) {
    SCOPED_TRACE(command);
    const QpkRun run = RunQpk({command, package()});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(where), std::string::npos) << run.err;
  }
  const QpkRun extract = RunQpk({"extract", package(), work.Path("out")}, tmp());
  EXPECT_NE(extract.status, 0);
  EXPECT_NE(extract.err.find(where), std::string::npos) << extract.err;
  // fs::is_empty throws for a missing path, so this also expects extract to have made the
  // destination before it gave up, with nothing put into it.
  EXPECT_TRUE(fs::is_empty(work.Path("out")));
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(QpkTest, VerifyReportsDamagedMembers) {
  // The undamaged package comes first, so the failures below can be put down to the damage.
  const QpkRun good = RunQpk({"verify", package()});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_NE(good.out.find("sound"), std::string::npos);

  Catalogue c(package());
  ASSERT_EQ(c.result.status, CatalogueStatus::kOk);
  const PackEntry* data = c.File("\\bin\\data.bin");
  const PackEntry* readme = c.File("\\docs\\readme.txt");
  ASSERT_TRUE(data && readme);
  // The damage is written at positions in the file, hence dataStart plus the member's offset.
  const size_t dataAt = size_t(c.result.dataStart) + size_t(data->offset);
  const size_t readmeAt = size_t(c.result.dataStart) + size_t(readme->offset);
  // One kind of damage: either bytes are written over the package at a position, or its end is cut
  // off. The name and the phrase are both looked for in the error output.
  struct Case {
    const char* what;
    size_t at;                   // first byte changed
    std::vector<uint8_t> bytes;  // written there
    size_t cut;                  // or: the file cut to this length (0: not cut)
    const char* name;
    const char* phrase;
  };
  const std::vector<uint8_t> allOnes(64, 0xFF);
  // The first case skips the 4 bytes of declared size and overwrites the codes after them. The
  // second replaces the size itself, stored low byte first: 0x30, 0x85 is 0x8530 = 34096, which is
  // 30000 + 4096, while the codes still yield 30000 bytes. The third changes no byte and drops the
  // last three.
  const Case cases[] = {
      {"codes that name entries not yet made", dataAt + 4, allOnes, 0, "\\bin\\data.bin",
       "invalid code"},
      {"a declared size 4096 larger",
       readmeAt,
       {0x30, 0x85, 0, 0},
       0,
       "\\docs\\readme.txt",
       "declares 34096"},
      {"the file ends inside the last member",
       0,
       {},
       PackageBytes().size() - 3,
       "",
       "passes the end of the file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Starts from the sound package each time, so damage does not add up from case to case.
    std::vector<uint8_t> bytes = PackageBytes();
    // With no bytes to write this copies nothing, so the case that only cuts can leave its
    // position at 0.
    std::copy(k.bytes.begin(), k.bytes.end(), bytes.begin() + long(k.at));
    if (k.cut != 0) bytes.resize(k.cut);
    const std::string damaged = work.Path("damaged.qpk");
    WriteFile(damaged, bytes);
    const QpkRun run = RunQpk({"verify", damaged});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(k.name) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(k.phrase), std::string::npos) << run.err;
  }
}

// Extract unpacks, as the launcher does, only into a directory of its own: files already in
// DEST were replaced without a word, and links there (or DEST as a link) were written through.
TEST_F(QpkTest, VerifyAgainstTheFolderProvesThePackageExact) {
  // An unchanged folder has to pass first; otherwise the reports counted below could come from
  // somewhere other than the change.
  const QpkRun same = RunQpk({"verify", package(), "--against", src().string()});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("the same as " + src().string()), std::string::npos) << same.out;

  // Each case changes a copy of the folder; the package no longer matches it, and only what
  // changed is reported.
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas in the table capture nothing. Each
    // works on the folder it is handed, so src() stays as it was packed.
    void (*change)(const fs::path& dir);
    std::string message;  // after "qpk: PACKAGE: "
    // The number of lines expected on standard error, which catches reports about files that did
    // not change.
    long reports;
  };
  // The second case changes one of two names that share a member: the shared bytes must still be
  // compared with each file separately, and only the changed one reported, 30000 bytes against its
  // 30001.
  const Case cases[] = {
      {"one byte of a file",
       [](const fs::path& d) {
         // Flipping the lowest bit always changes the byte and keeps the length, so a comparison
         // of sizes alone would miss it.
         std::vector<uint8_t> b = ReadFileBytes((d / "bin" / "data.bin").string());
         b[7777] ^= 1;
         Put(d / "bin" / "data.bin", b);
       },
       "\\bin\\data.bin: decoded bytes differ from ", 1},
      {"one of two files that share a member",
       [](const fs::path& d) { Put(d / "docs" / "copy of readme.txt", SampleText(30001)); },
       "\\docs\\copy of readme.txt: decodes to 30000 bytes, ", 1},
      {"a file cut short",
       [](const fs::path& d) { Put(d / "docs" / "shorter.txt", SampleText(20000)); },
       "\\docs\\shorter.txt: decodes to 29999 bytes, ", 1},
      {"an empty file no longer empty", [](const fs::path& d) { Put(d / "zero", {0}); },
       "\\zero: decodes to 0 bytes, ", 1},
      {"a file gone", [](const fs::path& d) { fs::remove(d / "deep" / "a" / "b" / "c" / "leaf"); },
       "\\deep\\a\\b\\c\\leaf: a file that ", 1},
      {"a file more", [](const fs::path& d) { Put(d / "docs" / "new.txt", {}); },
       "\\docs\\new.txt: a file of ", 1},
      {"a directory gone", [](const fs::path& d) { fs::remove_all(d / "empty" / "inside empty"); },
       "\\empty\\inside empty: a directory that ", 1},
      {"a directory more", [](const fs::path& d) { fs::create_directories(d / "bin" / "more"); },
       "\\bin\\more: a directory of ", 1},
      {"a file that became a directory",
       [](const fs::path& d) {
         // The name stays but its kind changes. Two lines are expected for it, and the message
         // checked is the one about the file.
         fs::remove(d / "also zero");
         fs::create_directories(d / "also zero");
       },
       "\\also zero: a file that ", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = work.path() / "changed";
    // Removes the previous case's folder and copies src() anew, so that every case differs from
    // the package by its own change alone.
    fs::remove_all(copy);
    fs::copy(src(), copy, fs::copy_options::recursive);
    c.change(copy);
    const QpkRun run = RunQpk({"verify", package(), "--against", copy.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("qpk: " + package() + ": " + c.message), std::string::npos) << run.err;
    // Each report ends in one newline, so counting newlines counts reports.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.reports) << run.err;
  }

  // The package itself inside the folder is not part of it, as pack leaves it out.
  const fs::path withPackage = work.path() / "with package";
  fs::copy(src(), withPackage, fs::copy_options::recursive);
  // Here the package that is verified is the copy inside the folder. It has no record of itself,
  // so without the exception it would count as a file too many.
  fs::copy_file(package(), withPackage / "Pack.qpk");
  const std::string inside = (withPackage / "Pack.qpk").string();
  EXPECT_EQ(RunQpk({"verify", inside, "--against", withPackage.string()}).status, 0);

  const QpkRun missing = RunQpk({"verify", package(), "--against", work.Path("missing")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(work.Path("missing") + ": not a directory"), std::string::npos)
      << missing.err;
}

TEST_F(QpkTest, ExtractTakesOnlyAMissingOrEmptyDestination) {
  // A folder next to the destinations that the links in the cases lead to. Anything written
  // through a link would show up in it.
  const fs::path outside = work.path() / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* what;
    // Prepares the destination before extract runs. The second argument is the folder the links
    // point to, passed in because a lambda without captures cannot reach it.
    void (*make)(const fs::path& out, const fs::path& outside);
    const char* says;  // null: extract succeeds
  };
  // The first five cases are refused and the last two succeed. A destination that is itself a link
  // is refused even though the folder it leads to is empty, and with a message of its own.
  const Case cases[] = {
      {"a directory where the installer goes",
       [](const fs::path& out, const fs::path&) { fs::create_directories(out / "Installer.exe"); },
       ": not empty; extract unpacks only into a missing or empty directory"},
      {"a file already there",
       [](const fs::path& out, const fs::path&) { Put(out / "docs" / "readme.txt", {1}); },
       ": not empty"},
      {"a link to a folder outside",
       [](const fs::path& out, const fs::path& elsewhere) {
         // The destination has to be a real directory here, so that the link lies inside it. In
         // the case where the destination is the link, only its parent is made.
         fs::create_directories(out);
         fs::create_directory_symlink(elsewhere, out / "docs");
       },
       ": not empty"},
      {"a link to a file outside",
       [](const fs::path& out, const fs::path& elsewhere) {
         fs::create_directories(out);
         fs::create_symlink(elsewhere / "kept", out / "zero");
       },
       ": not empty"},
      {"the destination itself a link to an empty folder",
       [](const fs::path& out, const fs::path& elsewhere) {
         fs::create_directories(out.parent_path());
         fs::create_directory_symlink(elsewhere / "empty", out);
       },
       ": is a link; extract unpacks only into a missing or empty directory"},
      {"an empty directory",
       [](const fs::path& out, const fs::path&) { fs::create_directories(out); }, nullptr},
      {"missing, its parent too", [](const fs::path&, const fs::path&) {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so something written here in one case cannot make a later one
    // fail.
    fs::remove_all(outside);
    fs::create_directories(outside / "empty");
    WriteFile((outside / "kept").string(), {7});
    // The description doubles as a folder name, which gives each case a destination of its own.
    // Nothing creates it in advance, so in the last case the parent is missing as well.
    const fs::path out = work.path() / "dests" / c.what / "out";
    c.make(out, outside);
    // Taken after the case is set up, so that a refused extract can be shown to have added and
    // removed nothing.
    const std::vector<std::string> before = TreeListing(out.string());
    const QpkRun run = RunQpk({"extract", package(), out.string()}, tmp());
    if (c.says == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
      std::string difference;
      EXPECT_TRUE(SameTree(src().string(), out.string(), &difference)) << difference;
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(out.string() + c.says), std::string::npos) << run.err;
      EXPECT_EQ(TreeListing(out.string()), before);
    }
    // Nothing outside was touched, and no staging directory is left.
    EXPECT_EQ(TreeListing(outside.string()), (std::vector<std::string>{"empty", "kept"}));
    // The listing alone would not notice a write through the link to "kept", which changes the
    // bytes and leaves the name.
    EXPECT_EQ(ReadFileBytes((outside / "kept").string()), std::vector<uint8_t>{7});
    EXPECT_TRUE(fs::is_empty(tmp()));
  }
}

TEST_F(QpkTest, EveryLevelRoundTrips) {
  std::vector<std::string> levels;
  for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) levels.push_back(std::to_string(level));
  for (const std::string& level : levels) {
    SCOPED_TRACE(level);
    // Every level keeps its package under its own name, because the last one is needed again after
    // the loop.
    const std::string pack = work.Path("level" + level + ".qpk");
    const std::string out = work.Path("level" + level);
    ASSERT_EQ(RunQpk({"pack", src().string(), "-o", pack, "--level", level}).status, 0);
    ASSERT_EQ(RunQpk({"extract", pack, out}, tmp()).status, 0);
    std::string difference;
    EXPECT_TRUE(SameTree(src().string(), out, &difference)) << difference;
  }
  // --best has to give the same bytes as the highest level, not merely a package that unpacks to
  // the same tree.
  ASSERT_EQ(RunQpk({"pack", src().string(), "-o", work.Path("best.qpk"), "--best"}).status, 0);
  EXPECT_EQ(ReadFileBytes(work.Path("best.qpk")),
            ReadFileBytes(work.Path("level" + std::to_string(MAX_LEVEL) + ".qpk")));
}

TEST_F(QpkTest, ErrorsNameTheFileAndFail) {
  const std::string missing = work.Path("missing");
  // A regular file that the cases put where a directory is expected.
  WriteFile(work.Path("a file"), {1});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages that begin with "qpk: " are checked from the start of the message through the path,
  // and the others as a phrase somewhere in it. The two refused levels are 0 and the one just
  // above MAX_LEVEL.
  const std::vector<Case> cases = {
      {{"pack", missing, "-o", work.Path("x.qpk")}, "qpk: " + missing + ": no such folder"},
      {{"pack", work.Path("a file"), "-o", work.Path("x.qpk")},
       "qpk: " + work.Path("a file") + ": not a directory"},
      {{"pack", src().string(), "-o", missing + "/x.qpk"},
       "qpk: " + missing + "/x.qpk: cannot create: no folder " + missing},
      {{"pack", src().string(), "-o", work.Path("a file") + "/x.qpk"},
       "qpk: " + work.Path("a file") + "/x.qpk: cannot create: " + work.Path("a file") +
           " is not a directory"},
      {{"pack", src().string(), "-o", work.path().string()},
       "qpk: " + work.path().string() + ": cannot create: is a directory"},
      {{"encode", work.path().string(), work.Path("x.qpk")},
       "qpk: " + work.path().string() + ": is a directory"},
      {{"encode", missing, work.Path("x.qpk")},
       "qpk: " + missing + ": cannot open for reading: No such file or directory"},
      {{"decode", missing, work.Path("x.qpk")},
       "qpk: " + missing + ": cannot open for reading: No such file or directory"},
      {{"pack", src().string()}, "expected DIR -o Pack.qpk"},
      {{"pack", src().string(), "-o", work.Path("x.qpk"), "--level", "0"}, "--level takes"},
      {{"pack", src().string(), "-o", work.Path("x.qpk"), "--level", std::to_string(MAX_LEVEL + 1)},
       "--level takes"},
      {{"pack", src().string(), "-o", work.Path("x.qpk"), "--faster"}, "unknown option '--faster'"},
      {{"list", missing},
       "qpk: " + missing + ": cannot open for reading: No such file or directory"},
      {{"list", work.path().string()}, "cannot open for reading: is a directory"},
      {{"verify", missing},
       "qpk: " + missing + ": cannot open for reading: No such file or directory"},
      // A folder is taken for a setup folder, which has no launcher here.
      {{"verify", work.path().string()},
       "qpk: " + (work.path() / "Setup.exe").string() + ": no launcher in the bundle"},
      {{"extract", missing, work.Path("out")},
       "qpk: " + missing + ": cannot open for reading: No such file or directory"},
      {{"extract", package(), work.Path("a file")}, "cannot create the directory"},
      {{"list"}, "expected Pack.qpk"},
  };
  for (const Case& c : cases) {
    // The last case has a command and no further argument, so args[1] must not be read without
    // looking at the size.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    // The same temporary folder serves all cases, so one check after the loop is enough to find a
    // staging directory left by any of them.
    const QpkRun run = RunQpk(c.args, tmp());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The pack, encode and decode cases that name this output must all fail before they leave a file
  // there.
  EXPECT_FALSE(fs::exists(work.Path("x.qpk")));
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST(QpkPack, RefusesNamesTooLongAndWarnsOfRisky) {
  ScratchDir work;
  const fs::path src = work.path() / "src";
  Put(src / "Installer.exe", {1, 2, 3});
  // 1 + 200 + 1 + 70 = 272 bytes as stored: too long for a package.
  const fs::path tooLong = src / std::string(200, 'd') / std::string(70, 'f');
  Put(tooLong, {4});
  QpkRun run = RunQpk({"pack", src.string(), "-o", work.Path("p.qpk")});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find(tooLong.string() + ": its stored name has 272 bytes"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(work.Path("p.qpk")));

  // 190 bytes fit a package, but not the launcher's paths under a 64-byte temporary folder.
  fs::remove_all(src / std::string(200, 'd'));
  // One backslash and 189 letters make the 190 bytes of the stored name.
  const fs::path risky = src / std::string(189, 'r');
  Put(risky, {5});
  run = RunQpk({"pack", src.string(), "-o", work.Path("p.qpk")});
  // This is a warning and not a refusal: the package is written and the status stays 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: " + risky.string() + ": under a temporary folder of 64 bytes"),
            std::string::npos)
      << run.err;
  // The short name next to it must not be warned of. This can be asked only while Installer.exe
  // exists, because the run without it names it in its own warning.
  EXPECT_EQ(run.err.find("Installer.exe"), std::string::npos) << run.err;

  fs::remove(src / "Installer.exe");
  run = RunQpk({"pack", src.string(), "-o", work.Path("p.qpk")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("no Installer.exe at its root"), std::string::npos) << run.err;
}

// Packed on Linux, these names arrived under Windows as half of the files: devices took some,
// others were renamed or replaced by their twin. Pack refuses them all, each with its reason,
// before it writes anything.
TEST(QpkPack, RefusesNamesTheLauncherWouldPassOver) {
  ScratchDir work;
  const fs::path src = work.path() / "src";
  // These are the first holders of their names. The later "readme.txt" and "d" are refused as
  // twins of "Readme.txt" and "D", so the messages point back to these.
  Put(src / "Installer.exe", {1});
  Put(src / "Readme.txt", {2});
  Put(src / "D" / "x", {3});
  // Ten paths, each with the start of its reason. The twins can exist side by side only on a file
  // system that tells upper from lower case, so the scratch folder has to lie on one. Together
  // with the directory "d" and the name with the control byte, this makes twelve messages.
  const std::vector<std::pair<fs::path, std::string>> refused = {
      {src / "CON", "a component is a device name on Windows"},
      {src / "aux.c", "a component is a device name on Windows"},
      {src / "D" / "LPT1.txt", "a component is a device name on Windows"},
      {src / "q?.txt", "a component holds a character that Windows file names cannot hold"},
      {src / "a<b>", "a component holds a character"},
      {src / "c:x", "a component holds a character"},
      {src / "trail.", "a component ends in a dot or a space"},
      {src / "space ", "a component ends in a dot or a space"},
      {src / "readme.txt", "differs only in letter case from " + (src / "Readme.txt").string() +
                               "; Windows would keep one of them"},
      {src / "d" / "y",
       "lies in a directory that differs only in letter case from " + (src / "D").string()},
  };
  // The directories D and d both come into being here and above through their files, so the file
  // in d is refused for its directory and not for its own name.
  for (const auto& [path, why] : refused) Put(path, {4});
  Put(src / "esc\x1b[K", {5});  // shown escaped
  // One run meets all the bad names, so pack has to go on after the first refusal and report the
  // rest.
  const QpkRun run = RunQpk({"pack", src.string(), "-o", work.Path("Pack.qpk")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  for (const auto& [path, why] : refused) {
    EXPECT_NE(run.err.find("qpk: " + path.string() + ": " + why), std::string::npos) << path << "\n"
                                                                                     << run.err;
  }
  // The directory "d" is refused by itself too, and the control byte is shown escaped.
  EXPECT_NE(run.err.find("qpk: " + (src / "d").string() + ": differs only in letter case"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find((src / "esc\\x1B[K").string() + ": a component holds a character"),
            std::string::npos)
      << run.err;
  // A raw escape byte in a message would reach the terminal as a control sequence, so only its
  // written form may appear.
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  // One message for each refused path and nothing more.
  EXPECT_EQ(size_t(std::count(run.err.begin(), run.err.end(), '\n')), refused.size() + 2)
      << run.err;
  // Some names in the folder were fine, yet no package may be left that holds just those.
  EXPECT_FALSE(fs::exists(work.Path("Pack.qpk")));
}

// Packages that the launcher would not unpack as they were meant: extract and verify say why.
TEST(QpkHostilePackage, ExtractAndVerifySayWhatTheLauncherPassesOver) {
  // One valid member serves all cases: where a record is bad, the fault lies in the record and not
  // in the codes. Each record gives a name, an offset into the data area and a size.
  const std::vector<uint8_t> member = EncodeToMember(SampleText(100));
  const uint32_t m = uint32_t(member.size());
  struct Case {
    const char* what;
    testing::PackageBytes package;
    const char* extractSays;  // null: extract succeeds
    const char* verifySays;
  };
  // The fourth record claims 10 bytes more than the data holds. In the last, 0x7FFFFFF8 is 8 below
  // 2^31, so the offset alone is still under the limit, and the catalogue in front of the data
  // area takes the position over it.
  const Case cases[] = {
      {"a name that climbs out",
       testing::MakePackage({}, {{"\\..\\planted", 0, m}, {"\\ok", 0, m}}, member),
       "\\..\\planted: name leads outside the tree; passed over",
       "\\..\\planted: name leads outside the tree"},
      {"a name without its backslash", testing::MakePackage({}, {{"planted", 0, m}}, member),
       "planted: name leads outside the tree", "planted: name leads outside the tree"},
      {"a file in a directory with no record",
       testing::MakePackage({}, {{"\\nodir\\f", 0, m}}, member),
       "\\nodir\\f: no directory record for its directory",
       "\\nodir\\f: no directory record for its directory"},
      {"a member past the end", testing::MakePackage({}, {{"\\f", 0, m + 10}}, member),
       "\\f: member reaches past the end of the package", "passes the end of the file"},
      {"a position of 2^31", testing::MakePackage({}, {{"\\f", 0x7FFFFFF8u, m}}, member),
       "member position is 2^31 or more", "member position is 2^31 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir work;
    WriteFile(work.Path("Pack.qpk"), c.package.bytes());
    // There is no fixture here, so the temporary folder is made by hand before extract is pointed
    // at it.
    fs::create_directories(work.path() / "tmp");
    const QpkRun extract =
        RunQpk({"extract", work.Path("Pack.qpk"), work.Path("out")}, work.Path("tmp"));
    EXPECT_EQ(extract.status, 1);
    EXPECT_NE(extract.err.find(c.extractSays), std::string::npos) << extract.err;
    const QpkRun verify = RunQpk({"verify", work.Path("Pack.qpk")});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.err.find(c.verifySays), std::string::npos) << verify.err;
    // Nothing landed beside the destination, and the staging directory is gone.
    EXPECT_FALSE(fs::exists(work.path() / "planted"));
    // Joining the destination "out" directly to a name that lacks its backslash gives
    // "outplanted", a file beside the destination. The check before it covers the name that climbs
    // out with "..".
    EXPECT_FALSE(fs::exists(work.path() / "outplanted"));
    EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
  }
}

// A package written by hand (not by pack) with the names the launcher passes over: list warns
// of each, verify reports each, extract passes each over and says so, and the rest arrives.
TEST(QpkHostilePackage, NamesWindowsWouldNotStoreAsTheyStandAreReported) {
  const std::vector<uint8_t> member = EncodeToMember(SampleText(100));
  const uint32_t m = uint32_t(member.size());
  // One bad name with the reasons to expect. An empty extractWhy means that extract gives the same
  // reason as the other two commands.
  struct Hostile {
    std::string name;
    std::string why;         // what list and verify say
    std::string extractWhy;  // what extract says, when it says less
  };
  const std::string device = "a component is a device name on Windows";
  const std::string twin = "differs only in letter case from an earlier record";
  // The two twins rest on earlier records: "\readme.txt" on the "\Readme.txt" put ahead of it, and
  // "\SRC\f" on the directory "\src". The last name has 1 + 258 = 259 bytes, which leaves no room
  // for any folder in front of it.
  const std::vector<Hostile> hostile = {
      {"\\aux.c", device, ""},
      {"\\src\\LPT1.txt", device, ""},
      {"\\COM1", device, ""},
      {"\\q?.txt", "a component holds a character that Windows file names cannot hold", ""},
      {"\\trail.", "a component ends in a dot or a space", ""},
      {"\\space ", "a component ends in a dot or a space", ""},
      {"\\readme.txt",
       "differs only in letter case from the earlier \\Readme.txt; Windows would keep one of them",
       twin},
      {"\\SRC\\f", "its directory \\SRC differs only in letter case from the earlier \\src", twin},
      {"\\\r\x1b[K\\..\\evil.txt", "name leads outside the tree", ""},
      {"\\" + std::string(258, 'n'), "even under the shortest temporary folder",
       "its path in the staging directory would pass 259 bytes"},
  };
  // The good records go first, so that the twins find an earlier record to collide with. All
  // records share one member at offset 0, since only the names matter here.
  std::vector<FileSpec> files = {{"\\Installer.exe", 0, m}, {"\\Readme.txt", 0, m}};
  for (const Hostile& h : hostile) files.push_back({h.name, 0, m});
  ScratchDir work;
  WriteFile(work.Path("Pack.qpk"), testing::MakePackage({"\\src"}, files, member).bytes());
  fs::create_directories(work.path() / "tmp");

  const QpkRun list = RunQpk({"list", work.Path("Pack.qpk")});
  const QpkRun verify = RunQpk({"verify", work.Path("Pack.qpk")});
  const QpkRun extract =
      RunQpk({"extract", work.Path("Pack.qpk"), work.Path("out")}, work.Path("tmp"));
  // list only warns and succeeds, while verify and extract fail on the same package.
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(extract.status, 1);
  for (const auto& [name, why, extractWhy] : hostile) {
    // Control bytes are shown escaped.
    std::string shown = name;
    // Each round replaces one raw byte by its four written characters. The replacement does not
    // contain the byte searched for, so the loop ends.
    for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.replace(at, 1, "\\x0D");
    for (size_t at; (at = shown.find('\x1b')) != std::string::npos;) shown.replace(at, 1, "\\x1B");
    const std::string says = "Pack.qpk: " + shown + ": ";
    EXPECT_NE(list.err.find(says + "warning: " + why), std::string::npos) << list.err;
    // Only the first 50 bytes of the name are looked for, which does not tie the test to how list
    // prints a name of 259 bytes.
    EXPECT_NE(list.out.find(shown.substr(0, 50)), std::string::npos) << list.out;
    EXPECT_NE(verify.err.find(says + why), std::string::npos) << verify.err;
    EXPECT_NE(extract.err.find(says + (extractWhy.empty() ? why : extractWhy)), std::string::npos)
        << extract.err;
  }
  // No raw control byte may reach either stream, in normal output as little as in messages.
  for (const QpkRun* run : {&list, &verify, &extract}) {
    EXPECT_EQ(run->out.find_first_of("\r\x1b"), std::string::npos);
    EXPECT_EQ(run->err.find_first_of("\r\x1b"), std::string::npos);
  }
  // The two good files arrive and so does the directory src, which has a record of its own. It
  // stays empty, because the one file in it was passed over.
  EXPECT_EQ(TreeListing(work.Path("out")),
            (std::vector<std::string>{"Installer.exe", "Readme.txt", "src"}));
  EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
}

// Names that the launcher's file system would take for another file: a short name's alias
// (which Windows, or Wine, resolves to Installer.exe and writes over it) and the twins of
// Windows-1252's letters (\xC9 and \xE9 are one letter, \xDF has no upper case). Pack refuses
// them, list warns of them in a package made by hand, verify counts them as faults with or
// without a folder to compare with, and extract passes them over.
TEST(QpkNames, AliasesAndCodePageTwinsAreRefusedWarnedOfAndFaults) {
  ScratchDir work;
  const fs::path src = work.path() / "src";
  Put(src / "Installer.exe", {1});
  Put(src / "INSTAL~1.EXE", {2});
  // Single bytes of Windows-1252 and not UTF-8, so the scratch folder's file system must accept
  // names of arbitrary bytes.
  Put(src / "\xc9.txt", {3});
  Put(src / "\xe9.txt", {4});
  Put(src / "stra\xdf", {5});  // no twin of "STRASS"
  Put(src / "STRASS", {6});
  QpkRun run = RunQpk({"pack", src.string(), "-o", work.Path("Pack.qpk")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find((src / "INSTAL~1.EXE").string() + ": a component has the shape of a "
                                                           "short (8.3) name and holds a '~'"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find((src / "\\xE9.txt").string() + ": differs only in letter case from " +
                         (src / "\\xC9.txt").string()),
            std::string::npos)
      << run.err;
  // Those two are refused, and nothing else (the other lines are warnings of non-ASCII names).
  size_t refusals = 0;
  // A refusal has its path right after "qpk: ", and the scratch paths begin with a slash; a
  // warning has the word "warning" there. Counting "qpk: /" therefore counts refusals alone.
  // Stepping at forward by one keeps the search from finding the same place again.
  for (size_t at = 0; (at = run.err.find("qpk: /", at)) != std::string::npos; ++at) ++refusals;
  EXPECT_EQ(refusals, 2u) << run.err;
  EXPECT_FALSE(fs::exists(work.Path("Pack.qpk")));

  const std::vector<uint8_t> member = EncodeToMember(SampleText(100));
  const uint32_t m = uint32_t(member.size());
  // The literals are split after the hex escapes because 'd' is a hex digit too: written together,
  // "\xc9d" would be read as one escape. The directory is recorded with the upper-case letter and
  // the file inside it uses the lower-case one, so the twin here is the directory.
  WriteFile(work.Path("Pack.qpk"), testing::MakePackage({"\\\xc9"
                                                         "d"},
                                                        {{"\\Installer.exe", 0, m},
                                                         {"\\INSTAL~1.EXE", 0, m},
                                                         {"\\\xc9.txt", 0, m},
                                                         {"\\\xe9.txt", 0, m},
                                                         {"\\\xe9"
                                                          "d\\in.txt",
                                                          0, m}},
                                                        member)
                                       .bytes());
  // The doubled backslashes give one for the stored name's separator and one for the escape as qpk
  // prints it, so the second message reads \\xE9.txt, a backslash followed by the written form of
  // the byte.
  const std::vector<std::string> says = {
      "Pack.qpk: \\INSTAL~1.EXE: warning: a component has the shape of a short (8.3) name",
      "Pack.qpk: \\\\xE9.txt: warning: differs only in letter case from the earlier "
      "\\\\xC9.txt; Windows would keep one of them; the launcher passes it over",
      "Pack.qpk: \\\\xE9d\\in.txt: warning: its directory \\\\xE9d differs only in letter case "
      "from the earlier \\\\xC9d"};
  const QpkRun list = RunQpk({"list", work.Path("Pack.qpk")});
  EXPECT_EQ(list.status, 0) << list.err;
  for (const std::string& s : says) EXPECT_NE(list.err.find(s), std::string::npos) << list.err;
  // Exactly the three records above are warned of. The first holders of each name, and the plain
  // Installer.exe, are not.
  EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 3) << list.err;

  // Reshapes the folder for the comparison: the two names that have no record in the package go,
  // and the directory that has one is added along with its file.
  fs::remove(src / "STRASS");
  fs::remove(src / "stra\xdf");
  fs::create_directory(src /
                       "\xc9"
                       "d");
  Put(src /
          "\xc9"
          "d" /
          "in.txt",
      SampleText(100));
  // Verify runs alone and then against the folder. The faults in the names must be reported both
  // times, whatever else the comparison finds.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", work.Path("Pack.qpk")},
        std::vector<std::string>{"verify", work.Path("Pack.qpk"), "--against", src.string()}}) {
    const QpkRun verify = RunQpk(args);
    EXPECT_EQ(verify.status, 1) << verify.err;
    for (std::string s : says) {
      // Verify gives the same text as list, as a fault and without the word "warning: ", which is
      // 9 characters long. The loop copies each string, so the list stays whole for the second
      // round.
      s.erase(s.find("warning: "), 9);
      EXPECT_NE(verify.err.find(s), std::string::npos) << verify.err;
    }
  }
  fs::create_directories(work.path() / "tmp");
  const QpkRun extract =
      RunQpk({"extract", work.Path("Pack.qpk"), work.Path("out")}, work.Path("tmp"));
  EXPECT_EQ(extract.status, 1);
  // Only the first holder of each name is unpacked. The directory is there because of its record,
  // but empty, since its one file was recorded under the twin's name.
  EXPECT_EQ(TreeListing(work.Path("out")), (std::vector<std::string>{"Installer.exe", "\xc9.txt",
                                                                     "\xc9"
                                                                     "d"}));
}

// A member shorter than its 4-byte declared size declares nothing: "declares 5" for a member
// whose one byte is 5 told of a size that is not there.
TEST(QpkHostilePackage, AMemberShorterThanItsDeclaredSizeDeclaresNothing) {
  ScratchDir work;
  WriteFile(work.Path("Pack.qpk"), testing::MakePackage({}, {{"\\f", 0, 1}}, {5}).bytes());
  fs::create_directories(work.path() / "tmp");
  const QpkRun verify = RunQpk({"verify", work.Path("Pack.qpk")});
  const QpkRun extract =
      RunQpk({"extract", work.Path("Pack.qpk"), work.Path("out")}, work.Path("tmp"));
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(extract.status, 1);
  // The newline in the searched text pins the end of the message, so nothing about a declared size
  // may follow it.
  EXPECT_NE(verify.err.find("\\f: member shorter than its 4-byte declared size (1 byte)\n"),
            std::string::npos)
      << verify.err;
  EXPECT_NE(extract.err.find("f: member shorter than its 4-byte declared size\n"),
            std::string::npos)
      << extract.err;
  for (const QpkRun* run : {&verify, &extract})
    EXPECT_EQ(run->err.find("declared 5"), std::string::npos);
  // The two commands word it differently, so verify is checked for "declares" and extract for the
  // closing "declared)".
  EXPECT_EQ(verify.err.find("declares"), std::string::npos) << verify.err;
  EXPECT_EQ(extract.err.find("declared)"), std::string::npos) << extract.err;
}

TEST(QpkHostilePackage, VerifyReadsAMemberOnlyAsFarAsItsExtent) {
  // Members of several read blocks one after another; records whose extents end before their
  // codes do are cut short there, whatever the bytes after them (the next member's, or the
  // file's last), as the launcher stages them.
  const std::vector<uint8_t> first = EncodeToMember(SampleText(400000));
  // Different content from the first member, so decoding that ran on into the neighbour could not
  // pass for the right bytes.
  const std::vector<uint8_t> second = EncodeToMember(RandomBytes(300000, 4));
  const uint32_t a = uint32_t(first.size()), b = uint32_t(second.size());
  ScratchDir work;
  // The data area holds first, second, and first again, the last without a record. The cut records
  // stop 20 bytes early, and in both cases the missing bytes do follow in the package, so a reader
  // that ignored the extent would decode the member to its end and report nothing.
  WriteFile(work.Path("Pack.qpk"), testing::MakePackage({},
                                                        {{"\\Installer.exe", 0, a},
                                                         {"\\first cut", 0, a - 20},
                                                         {"\\second", a, b},
                                                         {"\\second cut", a, b - 20}},
                                                        Concat({first, second, first}))
                                       .bytes());
  const QpkRun verify = RunQpk({"verify", work.Path("Pack.qpk")});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find("\\first cut: member cut short"), std::string::npos) << verify.err;
  EXPECT_NE(verify.err.find("\\second cut: member cut short"), std::string::npos) << verify.err;
  // One line for each cut record. The whole records over the same members stay without a report.
  EXPECT_EQ(std::count(verify.err.begin(), verify.err.end(), '\n'), 2) << verify.err;
}

TEST(QpkHostilePackage, VerifyWarnsOfARecordThatReplacesAnEarlierOne) {
  const std::vector<uint8_t> member = EncodeToMember(SampleText(100));
  const uint32_t m = uint32_t(member.size());
  ScratchDir work;
  WriteFile(work.Path("Pack.qpk"),
            testing::MakePackage({}, {{"\\f", 0, m}, {"\\f", 0, m}}, member).bytes());
  // Both records are valid by themselves and point at the same member, so the repeated name is a
  // warning and the status stays 0.
  const QpkRun verify = RunQpk({"verify", work.Path("Pack.qpk")});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(
      verify.err.find("Pack.qpk: \\f: warning: a later record of the same name replaces it\n"),
      std::string::npos)
      << verify.err;
  EXPECT_EQ(std::count(verify.err.begin(), verify.err.end(), '\n'), 1) << verify.err;
}

TEST(QpkExtract, PathsTooLongForTheLauncherAreReported) {
  ScratchDir work;
  const fs::path src = work.path() / "src";
  Put(src / "Installer.exe", {1});
  Put(src / std::string(120, 'n'), {2});
  // The name of 120 letters is short enough to pack. What makes it too long is the destination
  // chosen below.
  ASSERT_EQ(RunQpk({"pack", src.string(), "-o", work.Path("Pack.qpk")}).status, 0);
  // A destination so deep that the long name no longer fits a 260-byte path behind it.
  fs::path dest = work.path() / "out";
  while (dest.string().size() < 180) dest /= "dddddddddd";
  fs::create_directories(work.path() / "tmp");
  // The destination has at least 180 bytes, so the long name makes 180 + 1 + 120 = 301, well past
  // 259. Installer.exe adds only 14 and still fits.
  const QpkRun run = RunQpk({"extract", work.Path("Pack.qpk"), dest.string()}, work.Path("tmp"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(std::string(120, 'n') + ": path would pass 259 bytes"), std::string::npos)
      << run.err;
  // One path that is too long fails the run but does not stop it: the other file is still
  // delivered.
  EXPECT_TRUE(fs::exists(dest / "Installer.exe"));
}

// A directory whose path in the staging directory passes 255 bytes could not be listed: its
// files were staged, then silently missing from the destination, and the staging directory
// stayed behind. It is reported and passed over instead.
TEST(QpkExtract, DirectoriesTooLongToListAreReported) {
  ScratchDir work;
  const std::string temp = work.Path("tmp");
  // The folder's path is measured for the directory name below, so the test comes out the same
  // however long the scratch path is.
  fs::create_directories(temp);
  // The staging directory is the temporary folder, a separator and "latmp0.tmp".
  const std::string dir = "\\" + std::string(257 - temp.size() - 12, 'd');
  const std::vector<uint8_t> member = EncodeToMember(SampleText(100));
  const uint32_t m = uint32_t(member.size());
  // The staging path and this name add up to 257 bytes: the temporary folder, 1 for the separator,
  // 10 for "latmp0.tmp", and 246 less the folder's length for the name with its backslash. That is
  // over the 255 allowed for a directory, while the file in it comes to 259 and would fit the
  // limit for files, so it is the directory's limit that is tested.
  WriteFile(work.Path("Pack.qpk"),
            testing::MakePackage({dir}, {{dir + "\\f", 0, m}, {"\\g", 0, m}}, member).bytes());
  const QpkRun run = RunQpk({"extract", work.Path("Pack.qpk"), work.Path("out")}, temp);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(dir + ": its path in the staging directory would pass 255 bytes"),
            std::string::npos)
      << run.err;
  // The record outside the long directory is unpacked as usual, although the run as a whole fails.
  EXPECT_TRUE(fs::exists(work.path() / "out" / "g"));
  // Without its leading backslash the name can be joined to the destination. The directory must be
  // missing altogether, not present and empty.
  EXPECT_FALSE(fs::exists(work.path() / "out" / dir.substr(1)));
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace zorva
