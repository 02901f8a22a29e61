// Tree expansion: driven by the staging tree's listing, each file decoded into place.
#include "package/expand_tree.h"

#include <gtest/gtest.h>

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
  void FileDecoded(const char* destPath, const DecodeResult& result) override {
    decoded.push_back(destPath);
    statuses.push_back(result.status);
  }
  void PathPassedOver(const char* directory, const char* name) override {
    passedOver.push_back(std::string(directory) + "|" + name);
  }
  std::vector<std::string> decoded;
  std::vector<DecodeStatus> statuses;
  std::vector<std::string> passedOver;
};

struct Dirs {
  Dirs() : source(root.Path("staging")), dest(root.Path("install")) {
    fs::create_directory(source);
    fs::create_directory(dest);
  }
  void Stage(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(Join(source, relative)).parent_path());
    WriteFile(Join(source, relative), Member(text));
  }
  ScratchDir root;
  std::string source;
  std::string dest;
};

// The staged file's decoding through the platform's files answers as the codec's own
// file-to-file decoding does, case by case, and leaves the same destination.
TEST(DecodeStagedFile, AgreesWithDecodeFileChecked) {
  const std::vector<uint8_t> large = SampleText(300000);  // several blocks in and out
  struct Case {
    const char* name;
    bool sourceExists;
    std::vector<uint8_t> member;
    std::string expected;
    DecodeStatus status;
  };
  const Case cases[] = {
      {"worked member", true, {0x06, 0, 0, 0, 0x30, 0x98, 0xAC}, "ababbb", DecodeStatus::kOk},
      {"large member", true, EncodeToMember(large), std::string(large.begin(), large.end()),
       DecodeStatus::kOk},
      {"crossing string", true, {0x03, 0, 0, 0, 0x30, 0x98, 0xA0}, "abab", DecodeStatus::kOverrun},
      {"short declared size", true, {0x06, 0}, "", DecodeStatus::kShort},
      {"empty staged file", true, {}, "", DecodeStatus::kShort},
      {"missing staged file", false, {}, "", DecodeStatus::kIoError},
  };
  ScratchDir dir;
  const std::string source = dir.Path("member.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(source);
    if (c.sourceExists) WriteFile(source, c.member);
    std::string outputs[2];
    for (int way = 0; way < 2; ++way) {
      const std::string dest = dir.Path(way == 0 ? "staged-way.out" : "codec-way.out");
      WriteFile(dest, std::vector<uint8_t>(70000, 'z'));  // an existing file is replaced
      const DecodeResult result = way == 0 ? DecodeStagedFile(source.c_str(), dest.c_str())
                                           : DecodeFileChecked(source.c_str(), dest.c_str());
      EXPECT_EQ(result.status, c.status) << way;
      outputs[way] = ReadFileString(dest);
    }
    EXPECT_EQ(outputs[0], c.expected);
    EXPECT_EQ(outputs[1], c.expected);
  }
  // A destination that cannot be created.
  WriteFile(source, {0x02, 0, 0, 0, 0x20, 0x90, 0x80});
  EXPECT_EQ(DecodeStagedFile(source.c_str(), dir.Path("no-such-dir/out").c_str()).status,
            DecodeStatus::kIoError);
  fs::create_directory(dir.Path("a-directory"));
  EXPECT_EQ(DecodeStagedFile(source.c_str(), dir.Path("a-directory").c_str()).status,
            DecodeStatus::kIoError);
  EXPECT_TRUE(testing::IsDirectory(dir.Path("a-directory")));
}

TEST(ExpandTree, EmptyStagingDirectoryChangesNothing) {
  Dirs d;
  testing::WriteTextFile(Join(d.dest, "kept"), "kept");
  ExpandTree(d.source.c_str(), d.dest.c_str());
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
  ExpandTree(d.source.c_str(), d.dest.c_str());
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
  ExpandTree(d.source.c_str(), d.dest.c_str());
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
  ExpandTree(d.source.c_str(), d.dest.c_str(), &r);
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
  ExpandTree(d.source.c_str(), deep.c_str(), &r);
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
  ExpandTree(d.source.c_str(), deep.c_str(), &r);
  EXPECT_EQ(TreeListing(deep), (std::vector<std::string>{listable, listable + "/f", file}));
  EXPECT_EQ(r.passedOver, std::vector<std::string>{deep + "|" + unlistable});
}

TEST(ExpandTree, EmptyDestinationDoesNothing) {
  Dirs d;
  d.Stage("f", "f");
  Recorder r;
  ExpandTree(d.source.c_str(), "", &r);
  EXPECT_TRUE(r.decoded.empty());
}

TEST(ExpandTree, SourceThatCannotBeListedDoesNothing) {
  Dirs d;
  Recorder r;
  ExpandTree(Join(d.source, "missing").c_str(), d.dest.c_str(), &r);
  EXPECT_TRUE(r.decoded.empty());
  EXPECT_TRUE(TreeListing(d.dest).empty());
}

}  // namespace
}  // namespace zorva
