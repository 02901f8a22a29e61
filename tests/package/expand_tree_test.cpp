// Tree expansion: driven by the staging tree's listing, each file decoded into place.
#include "package/expand_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"
#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using testing::Join;
using testing::ScratchDir;
using testing::TreeListing;

std::vector<uint8_t> Member(const std::string& text) {
  return EncodeToMember(std::vector<uint8_t>(text.begin(), text.end()));
}

// Records what the walk decodes and passes over.
class Recorder : public UnpackObserver {
 public:
  void FileDecoded(const char* destPath, const DecodeResult& result, uint32_t) override {
    decoded.push_back(destPath);
    statuses.push_back(result.status);
  }
  void PathPassedOver(const char* directory, const char* name) override {
    passedOver.push_back(std::string(directory) + "|" + name);
  }
  void EntryInTheWay(const char* directory, const char* name) override {
    inTheWay.push_back(std::string(directory) + "|" + name);
  }
  std::vector<std::string> decoded;
  std::vector<DecodeStatus> statuses;
  std::vector<std::string> passedOver;
  std::vector<std::string> inTheWay;
};

// Expands the tree at `source` into the one at `dest`, both held first; a path that cannot be
// opened leaves its directory closed.
void Expand(const std::string& source, const std::string& dest, UnpackObserver* observer = nullptr,
            ExpandOptions options = {}) {
  platform::Directory from;
  platform::Directory into;
  from.OpenRoot(source.c_str());
  into.OpenRoot(dest.c_str());
  options.destPath = dest.c_str();
  ExpandTree(from, into, observer, options);
}

struct Dirs {
  Dirs() : source(root.Path("staging")), dest(root.Path("install")) {
    fs::create_directory(source);
    fs::create_directory(dest);
  }
  void Stage(const std::string& relative, const std::string& text) {
    StageBytes(relative, Member(text));
  }
  void StageBytes(const std::string& relative, const std::vector<uint8_t>& member) {
    fs::create_directories(fs::path(Join(source, relative)).parent_path());
    WriteFile(Join(source, relative), member);
  }
  ScratchDir root;
  std::string source;
  std::string dest;
};

// Each staged file is decoded with its own answer, whatever the member holds, into a file that
// replaces one of its name; and it is gone from the staging tree once read.
TEST(ExpandTree, EachStagedFileIsDecodedAndGoes) {
  const std::vector<uint8_t> large = SampleText(300000);  // several blocks in and out
  struct Case {
    const char* name;
    std::vector<uint8_t> member;
    std::string expected;
    DecodeStatus status;
  };
  const Case cases[] = {
      {"worked member", {0x06, 0, 0, 0, 0x30, 0x98, 0xAC}, "ababbb", DecodeStatus::kOk},
      {"large member", EncodeToMember(large), std::string(large.begin(), large.end()),
       DecodeStatus::kOk},
      {"crossing string", {0x03, 0, 0, 0, 0x30, 0x98, 0xA0}, "abab", DecodeStatus::kOverrun},
      {"short declared size", {0x06, 0}, "", DecodeStatus::kShort},
      {"empty staged file", {}, "", DecodeStatus::kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dirs d;
    d.StageBytes("sub/member", c.member);
    fs::create_directory(Join(d.dest, "sub"));
    WriteFile(Join(d.dest, "sub/member"), std::vector<uint8_t>(70000, 'z'));
    Recorder r;
    Expand(d.source, d.dest, &r);
    EXPECT_EQ(r.statuses, std::vector<DecodeStatus>{c.status});
    EXPECT_EQ(ReadFileString(Join(d.dest, "sub/member")), c.expected);
    EXPECT_EQ(TreeListing(d.source), std::vector<std::string>{"sub"}) << "directories alone stay";
  }
}

TEST(ExpandTree, EmptyStagingDirectoryChangesNothing) {
  Dirs d;
  testing::WriteTextFile(Join(d.dest, "kept"), "kept");
  Expand(d.source, d.dest);
  EXPECT_EQ(TreeListing(d.dest), std::vector<std::string>{"kept"});
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "kept")), "kept");
}

TEST(ExpandTree, RecreatesEveryDirectoryAndDecodesEveryFile) {
  Dirs d;
  d.Stage("Installer.exe", "the installer");
  d.Stage("sub/one", "one");
  d.Stage("sub/deeper/two", "two");
  d.Stage(".hidden", "starts with a dot");
  fs::create_directories(Join(d.source, "empty/empty too"));
  Expand(d.source, d.dest);
  EXPECT_EQ(TreeListing(d.dest),
            (std::vector<std::string>{".hidden", "Installer.exe", "empty", "empty/empty too", "sub",
                                      "sub/deeper", "sub/deeper/two", "sub/one"}));
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "Installer.exe")), "the installer");
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "sub/deeper/two")), "two");
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, ".hidden")), "starts with a dot");
}

TEST(ExpandTree, ExistingDestinationDirectoryIsEnteredAndFilled) {
  Dirs d;
  d.Stage("sub/new", "new");
  fs::create_directory(Join(d.dest, "sub"));
  testing::WriteTextFile(Join(d.dest, "sub/old"), "old");
  Expand(d.source, d.dest);
  EXPECT_EQ(TreeListing(d.dest), (std::vector<std::string>{"sub", "sub/new", "sub/old"}));
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "sub/new")), "new");
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "sub/old")), "old");
}

TEST(ExpandTree, WalksDepthFirstInListingOrder) {
  Dirs d;
  for (const char* dir : {"a", "b", "c"}) {
    for (const char* file : {"1", "2", "3"}) d.Stage(std::string(dir) + "/" + file, file);
    d.Stage(std::string(dir) + "/inner/x", "x");
  }
  d.Stage("top", "top");
  Recorder r;
  Expand(d.source, d.dest, &r);
  ASSERT_EQ(r.decoded.size(), 13u);
  for (DecodeStatus s : r.statuses) EXPECT_EQ(s, DecodeStatus::kOk);
  // Every directory's files, its subdirectory's included, are decoded one after another.
  for (const char* dir : {"a", "b", "c"}) {
    const std::string prefix = Join(d.dest, dir);
    size_t first = r.decoded.size(), last = 0, count = 0;
    for (size_t i = 0; i < r.decoded.size(); ++i) {
      if (r.decoded[i].compare(0, prefix.size(), prefix) == 0) {
        first = std::min(first, i);
        last = i;
        ++count;
      }
    }
    EXPECT_EQ(count, 4u) << dir;
    EXPECT_EQ(last - first + 1, count) << dir;
  }
}

TEST(ExpandTree, PathsThatDoNotFitArePassedOver) {
  Dirs d;
  d.Stage("short", "short");
  d.Stage(std::string(40, 'n'), "long");
  // A destination so deep that a 40-byte name no longer fits behind it.
  std::string deep = d.dest;
  while (deep.size() < 230) deep = Join(deep, "dddddddddd");
  fs::create_directories(deep);
  Recorder r;
  Expand(d.source, deep, &r);
  EXPECT_EQ(TreeListing(deep), std::vector<std::string>{"short"});
  EXPECT_EQ(r.passedOver, std::vector<std::string>{deep + "|" + std::string(40, 'n')});
}

// The destination can be longer than the staging tree (an install directory with more digits
// than the staging directory). A directory there is made only while its path can be listed
// (255 bytes), so that the install directory can be removed whole; files keep 259 bytes.
TEST(ExpandTree, DirectoriesTooLongToListAtTheDestinationArePassedOver) {
  Dirs d;
  std::string deep = d.dest;
  while (deep.size() < 200) deep = Join(deep, "dddddddddd");
  fs::create_directories(deep);
  const std::string listable(255 - deep.size() - 1, 'a');
  const std::string unlistable(256 - deep.size() - 1, 'b');
  const std::string file(259 - deep.size() - 1, 'c');
  d.Stage(Join(listable, "f"), "in a listable directory");
  d.Stage(Join(unlistable, "f"), "in an unlistable directory");
  d.Stage(file, "a file of 259 bytes");
  Recorder r;
  Expand(d.source, deep, &r);
  EXPECT_EQ(TreeListing(deep), (std::vector<std::string>{listable, listable + "/f", file}));
  EXPECT_EQ(r.passedOver, std::vector<std::string>{deep + "|" + unlistable});
}

TEST(ExpandTree, DestinationThatIsNotHeldDoesNothing) {
  Dirs d;
  d.Stage("f", "f");
  Recorder r;
  Expand(d.source, Join(d.dest, "missing"), &r);
  EXPECT_TRUE(r.decoded.empty());
  EXPECT_EQ(TreeListing(d.source), std::vector<std::string>{"f"});
}

TEST(ExpandTree, SourceThatCannotBeListedDoesNothing) {
  Dirs d;
  Recorder r;
  Expand(Join(d.source, "missing"), d.dest, &r);
  EXPECT_TRUE(r.decoded.empty());
  EXPECT_TRUE(TreeListing(d.dest).empty());
}

// What stands in the destination's way: the launcher's expansion enters a directory and
// replaces a plain file; one that refuses what it did not make tells of each and leaves them as
// they stand. A directory where a file goes is never replaced by either.
TEST(ExpandTree, EntriesInTheWay) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refusing" : "the launcher's");
    Dirs d;
    d.Stage("sub/new", "new");
    d.Stage("file", "decoded");
    d.Stage("folder", "decoded");
    fs::create_directory(Join(d.dest, "sub"));
    testing::WriteTextFile(Join(d.dest, "file"), "old");
    fs::create_directory(Join(d.dest, "folder"));
    Recorder r;
    ExpandOptions options;
    options.refuseExisting = refuse;
    options.temporaryNames = refuse;
    Expand(d.source, d.dest, &r, options);
    std::vector<std::string> inTheWay = {d.dest + "|folder"};
    if (refuse) inTheWay = {d.dest + "|file", d.dest + "|folder", d.dest + "|sub"};
    std::sort(r.inTheWay.begin(), r.inTheWay.end());
    EXPECT_EQ(r.inTheWay, inTheWay);
    EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "file")), refuse ? "old" : "decoded");
    EXPECT_TRUE(testing::IsDirectory(Join(d.dest, "folder")));
    EXPECT_EQ(TreeListing(d.dest),
              refuse ? (std::vector<std::string>{"file", "folder", "sub"})
                     : (std::vector<std::string>{"file", "folder", "sub", "sub/new"}));
  }
}

// Written under temporary names, each file takes its own name only when complete: a member
// that fails leaves nothing under its name, and no temporary file stays.
TEST(ExpandTree, TemporaryNamesLeaveOnlyCompleteFiles) {
  Dirs d;
  d.Stage("good", "a whole member");
  d.Stage("sub/also good", "another");
  d.StageBytes("bad", {0x06, 0});  // shorter than its declared size
  d.StageBytes("sub/.qpk0.part", Member("a name like a temporary one"));
  Recorder r;
  ExpandOptions options;
  options.temporaryNames = true;
  Expand(d.source, d.dest, &r, options);
  EXPECT_EQ(TreeListing(d.dest),
            (std::vector<std::string>{"good", "sub", "sub/.qpk0.part", "sub/also good"}));
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "good")), "a whole member");
  EXPECT_EQ(testing::ReadTextFile(Join(d.dest, "sub/.qpk0.part")), "a name like a temporary one");
  EXPECT_EQ(r.decoded.size(), 4u);
}

}  // namespace
}  // namespace zorva
