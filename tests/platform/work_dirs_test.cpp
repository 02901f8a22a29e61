// The work directories: their names and numbers, creation races, and tree removal.
#include "platform/work_dirs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/work_dirs_testing.h"
#include "tests/platform/platform_test_util.h"

#ifdef _WIN32
#include "platform/win32_api.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorva {
namespace {
namespace fs = std::filesystem;
using platform::PATH_BUFFER_SIZE;
using testing::FreshTempFolder;
using testing::Join;
using testing::ScratchDir;
using testing::TempFolderSetting;
using testing::TreeListing;
using testing::WriteTextFile;

using Names = std::vector<std::string>;

std::string MakeInstallDir() {
  char path[PATH_BUFFER_SIZE];
  std::memset(path, 'x', sizeof path);
  CreateInstallDir(path);
  return path;
}

std::string MakeStagingDir() {
  char path[PATH_BUFFER_SIZE] = "untouched";
  CreateStagingDir(path);
  return path;
}

TEST(WorkDirs, EmptyTempFolderGivesNumberZero) {
  FreshTempFolder temp;
  EXPECT_EQ(MakeInstallDir(), temp.Path("ZorviInst0"));
  EXPECT_EQ(MakeStagingDir(), temp.Path("latmp0.tmp"));
  EXPECT_TRUE(testing::IsDirectory(temp.Path("ZorviInst0")));
  EXPECT_TRUE(testing::IsDirectory(temp.Path("latmp0.tmp")));
  EXPECT_EQ(temp.Names(), (Names{"ZorviInst0", "latmp0.tmp"}));
}

struct LeftOver {
  const char* description;
  Names directories;  // left by earlier runs
  Names files;
  std::string expectedInstall;
  std::string expectedStaging;
};

void PrintTo(const LeftOver& c, std::ostream* out) {
  *out << c.description;
}

class WorkDirsLeftOvers : public ::testing::TestWithParam<LeftOver> {};

TEST_P(WorkDirsLeftOvers, TakeTheLowestFreeNumberAndLeaveTheRest) {
  const LeftOver& c = GetParam();
  FreshTempFolder temp;
  for (const std::string& name : c.directories) {
    fs::create_directory(temp.Path(name));
    WriteTextFile(temp.Path(name + "/kept.txt"), name);
  }
  for (const std::string& name : c.files) WriteTextFile(temp.Path(name), name);

  EXPECT_EQ(MakeInstallDir(), temp.Path(c.expectedInstall));
  EXPECT_EQ(MakeStagingDir(), temp.Path(c.expectedStaging));
  EXPECT_TRUE(fs::is_empty(temp.Path(c.expectedInstall)));
  EXPECT_TRUE(fs::is_empty(temp.Path(c.expectedStaging)));
  for (const std::string& name : c.directories) {
    EXPECT_EQ(testing::ReadTextFile(temp.Path(name + "/kept.txt")), name) << name;
  }
  for (const std::string& name : c.files) {
    EXPECT_EQ(testing::ReadTextFile(temp.Path(name)), name) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkDirsLeftOvers,
    ::testing::Values(
        LeftOver{
            "earlier runs 0 and 1", {"ZorviInst0", "ZorviInst1"}, {}, "ZorviInst2", "latmp0.tmp"},
        LeftOver{
            "a file counts as taken", {}, {"ZorviInst0", "latmp0.tmp"}, "ZorviInst1", "latmp1.tmp"},
        LeftOver{"a gap is reused",
                 {"ZorviInst0", "ZorviInst2", "latmp1.tmp"},
                 {},
                 "ZorviInst1",
                 "latmp0.tmp"},
        LeftOver{"the kinds are numbered apart",
                 {"latmp0.tmp", "latmp1.tmp"},
                 {"ZorviInst"},
                 "ZorviInst0",
                 "latmp2.tmp"},
        LeftOver{"similar names are not ours",
                 {"ZorviInst00", "latmp0", "zorviinst1x"},
                 {},
                 "ZorviInst0",
                 "latmp0.tmp"}),
    [](const ::testing::TestParamInfo<LeftOver>& caseInfo) {
      std::string name = caseInfo.param.description;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(WorkDirs, EachCallTakesAFreshNumber) {
  FreshTempFolder temp;
  EXPECT_EQ(MakeInstallDir(), temp.Path("ZorviInst0"));
  EXPECT_EQ(MakeInstallDir(), temp.Path("ZorviInst1"));
  EXPECT_EQ(MakeStagingDir(), temp.Path("latmp0.tmp"));
  EXPECT_EQ(MakeStagingDir(), temp.Path("latmp1.tmp"));
  EXPECT_EQ(MakeInstallDir(), temp.Path("ZorviInst2"));
}

// Takes the probed name the first `takeCount` times the hook runs, as a directory or a file.
int takeCount = 0;
bool takeAsFile = false;
std::vector<std::string> probed;

void TakeTheName(const char* freeName) {
  probed.push_back(freeName);
  if (takeCount <= 0) return;
  --takeCount;
  if (takeAsFile) {
    WriteTextFile(freeName, "squatter");
  } else {
    fs::create_directory(freeName);
  }
}

class WorkDirsRace : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    probed.clear();
    takeAsFile = GetParam();
    SetWorkDirProbeHook(TakeTheName);
  }
  void TearDown() override { SetWorkDirProbeHook(nullptr); }
};

TEST_P(WorkDirsRace, ANameTakenBeforeTheCreationMovesOn) {
  FreshTempFolder temp;
  takeCount = 2;
  EXPECT_EQ(MakeInstallDir(), temp.Path("ZorviInst2"));
  EXPECT_EQ(probed,
            (Names{temp.Path("ZorviInst0"), temp.Path("ZorviInst1"), temp.Path("ZorviInst2")}));
  takeCount = 1;
  EXPECT_EQ(MakeStagingDir(), temp.Path("latmp1.tmp"));
  // What the other side made is left to it.
  for (const char* name : {"ZorviInst0", "ZorviInst1", "latmp0.tmp"}) {
    EXPECT_EQ(testing::IsDirectory(temp.Path(name)), !takeAsFile) << name;
    EXPECT_TRUE(testing::Exists(temp.Path(name))) << name;
  }
  EXPECT_TRUE(fs::is_empty(temp.Path("ZorviInst2")));
  EXPECT_TRUE(fs::is_empty(temp.Path("latmp1.tmp")));
}

INSTANTIATE_TEST_SUITE_P(ByDirectoryAndByFile, WorkDirsRace, ::testing::Bool());

TEST(WorkDirs, LaunchersStartingTogetherNeverShareADirectory) {
  // Several launchers at once, each taking directories as fast as it can: every name handed
  // out is a directory of its own.
  FreshTempFolder temp;
  constexpr int LAUNCHERS = 8;
  constexpr int DIRS_EACH = 25;
  std::vector<std::vector<std::string>> taken(LAUNCHERS);
  std::vector<std::thread> launchers;
  for (int i = 0; i < LAUNCHERS; ++i) {
    launchers.emplace_back([&taken, i] {
      for (int j = 0; j < DIRS_EACH; ++j) taken[i].push_back(MakeInstallDir());
    });
  }
  for (std::thread& launcher : launchers) launcher.join();
  std::set<std::string> names;
  for (const auto& list : taken) names.insert(list.begin(), list.end());
  EXPECT_EQ(names.size(), static_cast<size_t>(LAUNCHERS * DIRS_EACH));
  EXPECT_EQ(temp.Names().size(), static_cast<size_t>(LAUNCHERS * DIRS_EACH));
  EXPECT_EQ(names.count(temp.Path("ZorviInst0")), 1u);
  EXPECT_EQ(names.count(temp.Path("ZorviInst" + std::to_string(LAUNCHERS * DIRS_EACH - 1))), 1u);
}

TEST(WorkDirs, OtherCreationFailuresKeepTheName) {
  // A temporary folder that does not exist: the name is free, but it cannot be created there.
  ScratchDir dir;
  const std::string missing = dir.Path("missing");
  TempFolderSetting use(missing);
  const std::string expectedInstall = Join(missing, "ZorviInst0");
  EXPECT_EQ(MakeInstallDir(), expectedInstall);
  EXPECT_EQ(MakeStagingDir(), Join(missing, "latmp0.tmp"));
  EXPECT_FALSE(testing::Exists(missing));
  RemoveTree(expectedInstall.c_str());  // finds nothing to remove
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A temporary folder path of `length` bytes, separator included, below a folder that does not
// exist: only the composition is under test.
std::string TempFolderOfLength(const std::string& base, size_t length) {
  std::string folder = base + platform::PATH_SEPARATOR;
  folder += std::string(length - folder.size() - 1, 'd');
  return folder + platform::PATH_SEPARATOR;
}

struct FolderLength {
  size_t length;  // of the temporary folder's path, separator included
  bool usable;    // whether "ZorviInst0" and "latmp0.tmp" (10 bytes each) still give a path of
                  // at most 255 bytes, which can be listed and so removed again
};

void PrintTo(const FolderLength& c, std::ostream* out) {
  *out << "folder of " << c.length << " bytes";
}

class WorkDirsLongFolder : public ::testing::TestWithParam<FolderLength> {};

TEST_P(WorkDirsLongFolder, NamesMustFitInAPathBuffer) {
  ScratchDir dir;
  const std::string missing = dir.Path("missing");
  const std::string folder = TempFolderOfLength(missing, GetParam().length);
  ASSERT_EQ(folder.size(), GetParam().length);
  TempFolderSetting use(folder);

  char install[PATH_BUFFER_SIZE + 8];
  std::memset(install, 'x', sizeof install);
  CreateInstallDir(install);
  char staging[PATH_BUFFER_SIZE + 8];
  std::memset(staging, 'x', sizeof staging);
  CreateStagingDir(staging);
  for (size_t i = PATH_BUFFER_SIZE; i < sizeof install; ++i) {
    ASSERT_EQ(install[i], 'x') << "wrote past the buffer";
    ASSERT_EQ(staging[i], 'x') << "wrote past the buffer";
  }
  if (GetParam().usable) {
    EXPECT_EQ(std::string(install), folder + "ZorviInst0");
    EXPECT_EQ(std::string(staging), folder + "latmp0.tmp");
  } else {
    EXPECT_STREQ(install, "") << "no usable name: an empty path";
    EXPECT_EQ(staging[0], 'x') << "no usable name: nothing written";
  }
  EXPECT_FALSE(testing::Exists(missing));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WorkDirsLongFolder,
                         ::testing::Values(FolderLength{240, true}, FolderLength{245, true},
                                           FolderLength{246, false}, FolderLength{249, false},
                                           FolderLength{250, false}, FolderLength{259, false},
                                           FolderLength{300, false}, FolderLength{600, false}),
                         [](const ::testing::TestParamInfo<FolderLength>& caseInfo) {
                           return "folder_of_" + std::to_string(caseInfo.param.length);
                         });

// A work directory whose path passes 255 bytes could be made but not listed, and so never
// removed: under a temporary folder of 246 to 249 bytes every run left two empty directories.
// None is made there now; at 245 bytes both are made and go again.
TEST(WorkDirs, WhatIsMadeCanBeRemovedAgain) {
  for (const FolderLength& c : {FolderLength{245, true}, FolderLength{246, false}}) {
    SCOPED_TRACE(c.length);
    ScratchDir dir;
    const std::string folder = TempFolderOfLength(dir.Path("t"), c.length);
    ASSERT_EQ(folder.size(), c.length);
    fs::create_directories(folder);
    TempFolderSetting use(folder);
    char install[PATH_BUFFER_SIZE];
    CreateInstallDir(install);
    char staging[PATH_BUFFER_SIZE] = "";
    CreateStagingDir(staging);
    EXPECT_EQ(TreeListing(folder).size(), c.usable ? 2u : 0u);
    RemoveTree(install);
    RemoveTree(staging);
    EXPECT_TRUE(TreeListing(folder).empty());
  }
}

TEST(RemoveTree, MissingOrEmptyPathDoesNothing) {
  ScratchDir dir;
  WriteTextFile(dir.Path("neighbour"), "x");
  RemoveTree(dir.Path("missing").c_str());
  RemoveTree("");
  EXPECT_EQ(TreeListing(dir.Path()), (Names{"neighbour"}));
}

TEST(RemoveTree, EmptyDirectoryGoes) {
  ScratchDir dir;
  fs::create_directory(dir.Path("empty"));
  RemoveTree(dir.Path("empty").c_str());
  EXPECT_FALSE(testing::Exists(dir.Path("empty")));
}

TEST(RemoveTree, DeepTreeWithEveryKindOfNameGoes) {
  ScratchDir dir;
  const std::string root = dir.Path("root");
  for (const char* path : {"root/a/b/c", "root/.dotdir/inner", "root/dir.with.dots", "root/x"}) {
    fs::create_directories(dir.Path(path));
  }
  for (const char* path : {"root/top.txt", "root/nodot", "root/.hidden", "root/a/mid.bin",
                           "root/a/b/deep", "root/a/b/c/deepest.txt", "root/a/b/c/.x",
                           "root/.dotdir/inner/f", "root/dir.with.dots/g.h.i", "root/x/..y"}) {
    WriteTextFile(dir.Path(path), path);
  }
  WriteTextFile(dir.Path("outside.txt"), "stays");
  RemoveTree(root.c_str());
  EXPECT_EQ(TreeListing(dir.Path()), (Names{"outside.txt"}));
}

// A link left in a tree being removed (by a program that the installer started and that
// outlived it) is removed itself and never followed: what it points to stays whole, and the
// rest of the tree goes. Under Wine no call removes a link that its host made without reaching
// the target (DeleteFileA deleted the file a link pointed to, RemoveDirectoryA an empty folder),
// so there the link stays, and with it the directories that hold it; its target is untouched
// all the same.
TEST(RemoveTree, LinksAreRemovedThemselvesNeverFollowed) {
  struct Case {
    const char* what;
    std::vector<std::string> link;  // components below the scratch directory; "root" first
    const char* target;             // below the outside folder
  };
  const Case cases[] = {
      {"a link to a folder, two levels down", {"root", "a", "b", "link"}, "folder"},
      {"a link to an empty folder", {"root", "a", "empty link"}, "empty"},
      {"a link to a file", {"root", "a", "file link"}, "folder/precious.txt"},
      {"the tree itself a link to a folder", {"root"}, "folder"},
  };
  const Names outsideTree = {"empty", "folder", "folder/precious.txt", "folder/sub",
                             "folder/sub/inner.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir outside;
    fs::create_directories(Join(outside.Path(), "empty"));
    fs::create_directories(Join(Join(outside.Path(), "folder"), "sub"));
    WriteTextFile(Join(Join(outside.Path(), "folder"), "precious.txt"), "precious");
    WriteTextFile(Join(Join(Join(outside.Path(), "folder"), "sub"), "inner.txt"), "inner");

    ScratchDir dir;
    const std::string root = dir.Path("root");
    std::vector<std::string> ours;  // the tree's own files, each to go
    if (c.link.size() > 1) {
      const std::string b = Join(Join(root, "a"), "b");
      fs::create_directories(b);
      ours = {Join(root, "top.txt"), Join(Join(root, "a"), "d.txt"), Join(b, "c.txt")};
      for (const std::string& file : ours) WriteTextFile(file, "ours");
    }
    std::string link = dir.Path();
    for (const std::string& part : c.link) link = Join(link, part);
    std::string target = outside.Path();
    for (const char* p = c.target; *p != 0;) {
      const char* end = std::strchr(p, '/');
      const std::string part = end == nullptr ? std::string(p) : std::string(p, end);
      target = Join(target, part);
      p = end == nullptr ? p + part.size() : end + 1;
    }
    if (!testing::MakeHostLink(target, link)) GTEST_SKIP() << "no link can be made here";

    RemoveTree(root.c_str());

    EXPECT_EQ(TreeListing(outside.Path()), outsideTree);
    EXPECT_EQ(testing::ReadTextFile(Join(Join(outside.Path(), "folder"), "precious.txt")),
              "precious");
    for (const std::string& file : ours) EXPECT_FALSE(testing::Exists(file)) << file;
    if (testing::RunningUnderWine()) {
      EXPECT_TRUE(testing::Exists(link));
      EXPECT_TRUE(testing::RemoveHostLink(link));
    } else {
      EXPECT_FALSE(testing::Exists(root));
    }
  }
}

#ifndef _WIN32
TEST(RemoveTree, ALinkIsRemovedNotFollowed) {
  ScratchDir dir;
  ScratchDir target;
  WriteTextFile(target.Path("precious"), "x");
  fs::create_directories(dir.Path("root/sub"));
  fs::create_directory_symlink(target.path(), dir.Path("root/sub/link"));
  fs::create_symlink(target.Path("precious"), dir.Path("root/filelink"));
  RemoveTree(dir.Path("root").c_str());
  EXPECT_FALSE(testing::Exists(dir.Path("root")));
  EXPECT_EQ(TreeListing(target.Path()), (Names{"precious"}));
}

TEST(WorkDirs, ALinkPlacedUnderTheNameIsPassedOver) {
  // A link that points nowhere looks free to the probe; the creation then finds the name
  // taken, and the next number is used. The link and where it points are left alone.
  FreshTempFolder temp;
  ScratchDir elsewhere;
  fs::create_directory_symlink(elsewhere.Path("not-yet"), temp.Path("ZorviInst0"));
  EXPECT_EQ(MakeInstallDir(), temp.Path("ZorviInst1"));
  EXPECT_TRUE(fs::is_symlink(temp.Path("ZorviInst0")));
  EXPECT_FALSE(testing::Exists(elsewhere.Path("not-yet")));
}

TEST(RemoveTree, AnEntryWhosePathDoesNotFitIsPassedOver) {
  ScratchDir dir;
  const std::string root = dir.Path("root");
  fs::create_directory(root);
  // The entry's name fits the file system, but the joined path does not fit a path buffer.
  const std::string longName(PATH_BUFFER_SIZE - root.size(), 'n');
  WriteTextFile(Join(root, longName), "x");
  WriteTextFile(Join(root, "short"), "x");
  RemoveTree(root.c_str());
  EXPECT_EQ(TreeListing(root), (Names{longName}));
}
#endif

// Makes one file undeletable for the object's lifetime. On Windows the file is made read-only.
// On POSIX a read-only file can still be unlinked, so its directory is made read-only instead;
// and since the superuser deletes whatever the permissions say, as root the file is made
// immutable, which stops even the superuser (when the file system allows it).
class UndeletableFile {
 public:
  explicit UndeletableFile(const std::string& path) : path_(path) {
#ifdef _WIN32
    made_ = SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY) != FALSE;
    how_ = "read-only attribute";
#else
    if (geteuid() != 0) {
      directory_ = fs::path(path_).parent_path().string();
      made_ = chmod(directory_.c_str(), 0555) == 0;
      how_ = "read-only directory";
    } else {
      made_ = SetImmutable(true);
      how_ = "immutable flag";
    }
#endif
  }
  ~UndeletableFile() {
#ifdef _WIN32
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    if (!directory_.empty()) chmod(directory_.c_str(), 0755);
    if (immutable_) SetImmutable(false);
#endif
  }
  bool made() const {
    return made_;
  }
  const char* how() const {
    return how_;
  }

 private:
#ifndef _WIN32
  bool SetImmutable(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    if (done) immutable_ = on;
    return done;
  }
  std::string directory_;
  bool immutable_ = false;
#endif
  std::string path_;
  bool made_ = false;
  const char* how_ = "";
};

TEST(RemoveTree, AnUndeletableFileKeepsTheDirectoriesOnItsPath) {
  ScratchDir dir;
  const std::string root = dir.Path("root");
  for (const char* path : {"root/a/b", "root/a/side/deeper", "root/other"}) {
    fs::create_directories(dir.Path(path));
  }
  for (const char* path : {"root/top.txt", "root/a/mid.txt", "root/a/side/s.txt",
                           "root/a/side/deeper/d.txt", "root/other/o.txt", "root/a/b/locked"}) {
    WriteTextFile(dir.Path(path), path);
  }
  {
    UndeletableFile locked(dir.Path("root/a/b/locked"));
    if (!locked.made()) {
      GTEST_SKIP() << "could not make a file undeletable (" << locked.how()
                   << " refused by this system)";
    }
    RemoveTree(root.c_str());
  }
  EXPECT_EQ(TreeListing(root), (Names{"a", "a/b", "a/b/locked"}));
  EXPECT_EQ(testing::ReadTextFile(dir.Path("root/a/b/locked")), "root/a/b/locked");
}

}  // namespace
}  // namespace zorva
