// The work directories: their names and numbers, creation races, and tree removal.
#include "platform/work_dirs.h"

#include <gtest/gtest.h>

#include <atomic>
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
#include <stdio.h>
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

// Each makes its directory and lets go of it at once, giving the name it shows.
std::string MakeInstallDir() {
  platform::Directory directory;
  platform::PathBuffer path;
  const bool held = CreateInstallDir(directory, path);
  EXPECT_EQ(held, directory.IsOpen());
  return path.Text();
}

std::string MakeStagingDir() {
  platform::Directory directory;
  platform::PathBuffer path;
  const bool held = CreateStagingDir(directory, path);
  EXPECT_EQ(held, directory.IsOpen());
  return path.Text();
}

// The removal of the tree at `path`, held first as the launcher holds its directories.
void RemoveTreeAt(const std::string& path) {
  platform::Directory directory;
  if (directory.OpenRoot(path.c_str())) RemoveTree(directory);
  EXPECT_FALSE(directory.IsOpen());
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
  RemoveTreeAt(expectedInstall);  // finds nothing to remove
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

  const std::string install = MakeInstallDir();
  const std::string staging = MakeStagingDir();
  if (GetParam().usable) {
    EXPECT_EQ(install, folder + "ZorviInst0");
    EXPECT_EQ(staging, folder + "latmp0.tmp");
  } else {
    EXPECT_EQ(install, "") << "no usable name: an empty path";
    EXPECT_EQ(staging, "") << "no usable name: an empty path";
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
    platform::Directory install;
    platform::PathBuffer installPath;
    EXPECT_EQ(CreateInstallDir(install, installPath), c.usable);
    platform::Directory staging;
    platform::PathBuffer stagingPath;
    EXPECT_EQ(CreateStagingDir(staging, stagingPath), c.usable);
    EXPECT_EQ(TreeListing(folder).size(), c.usable ? 2u : 0u);
    RemoveTree(install);
    RemoveTree(staging);
    EXPECT_TRUE(TreeListing(folder).empty());
  }
}

TEST(RemoveTree, MissingOrUnopenedDirectoryDoesNothing) {
  ScratchDir dir;
  WriteTextFile(dir.Path("neighbour"), "x");
  RemoveTreeAt(dir.Path("missing"));
  platform::Directory none;
  RemoveTree(none);
  EXPECT_EQ(TreeListing(dir.Path()), (Names{"neighbour"}));
}

TEST(RemoveTree, EmptyDirectoryGoes) {
  ScratchDir dir;
  fs::create_directory(dir.Path("empty"));
  RemoveTreeAt(dir.Path("empty"));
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
  RemoveTreeAt(root);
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
      {"the tree itself a link to a folder, never opened", {"root"}, "folder"},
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

    RemoveTreeAt(root);

    EXPECT_EQ(TreeListing(outside.Path()), outsideTree);
    EXPECT_EQ(testing::ReadTextFile(Join(Join(outside.Path(), "folder"), "precious.txt")),
              "precious");
    for (const std::string& file : ours) EXPECT_FALSE(testing::Exists(file)) << file;
    // A tree that is itself a link is never held, so nothing removes it: the launcher removes
    // only the directory it made and holds.
    if (testing::RunningUnderWine() || c.link.size() == 1) {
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
  RemoveTreeAt(dir.Path("root"));
  EXPECT_FALSE(testing::Exists(dir.Path("root")));
  EXPECT_EQ(TreeListing(target.Path()), (Names{"precious"}));
}

// Another program swaps each folder of the tree for a link to an outside folder, as fast as it
// can, while the removal runs (it starts before, so that the tree holds links already and swaps
// go on as the removal walks). Every entry is reached through its held parent and a link is
// never opened: not a byte outside is removed.
TEST(RemoveTree, FoldersSwappedForLinksWhileItRunsLeaveTheOutsideWhole) {
  constexpr int FOLDERS = 40;
  constexpr int OUTSIDE_FILES = 160;
  ScratchDir outside;
  for (int i = 0; i < OUTSIDE_FILES; ++i) {
    WriteTextFile(outside.Path("f" + std::to_string(i)), "outside " + std::to_string(i));
  }
  ScratchDir dir;
  const std::string root = dir.Path("root");
  fs::create_directory(root);
  fs::create_directory(dir.Path("away"));
  for (int i = 0; i < FOLDERS; ++i) {
    const std::string folder = Join(root, "d" + std::to_string(i));
    fs::create_directories(Join(folder, "inner"));
    for (int j = 0; j < 20; ++j) WriteTextFile(Join(folder, "f" + std::to_string(j)), "ours");
    for (int j = 0; j < 5; ++j) {
      WriteTextFile(Join(Join(folder, "inner"), "g" + std::to_string(j)), "ours");
    }
  }
  platform::Directory held;
  ASSERT_TRUE(held.OpenRoot(root.c_str()));

  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!done) {
      for (int i = 0; i < FOLDERS && !done; ++i) {
        const std::string folder = Join(root, "d" + std::to_string(i));
        const std::string away = Join(dir.Path("away"), std::to_string(i));
        if (rename(folder.c_str(), away.c_str()) == 0 &&
            symlink(outside.path().c_str(), folder.c_str()) == 0) {
          ++swaps;
        }
      }
    }
  });
  while (swaps == 0) std::this_thread::yield();  // the first swap is made before the removal
  RemoveTree(held);
  done = true;
  swapper.join();

  EXPECT_GT(swaps.load(), 0);
  ASSERT_EQ(TreeListing(outside.Path()).size(), size_t(OUTSIDE_FILES));
  for (int i = 0; i < OUTSIDE_FILES; ++i) {
    EXPECT_EQ(testing::ReadTextFile(outside.Path("f" + std::to_string(i))),
              "outside " + std::to_string(i));
  }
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
  RemoveTreeAt(root);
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
    RemoveTreeAt(root);
  }
  EXPECT_EQ(TreeListing(root), (Names{"a", "a/b", "a/b/locked"}));
  EXPECT_EQ(testing::ReadTextFile(dir.Path("root/a/b/locked")), "root/a/b/locked");
}

}  // namespace
}  // namespace zorva
