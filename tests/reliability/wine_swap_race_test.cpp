// A hostile program of the host against the launcher's file work under Wine: the moment the
// removal reaches a folder of the install directory, or a fresh install directory appears in the
// temporary folder, the program (swap_to_links.py, on inotify) swaps it for a link to an outside
// folder of the same name and contents. Wine resolves every link its host made, so only the
// checks on each held handle stand between the launcher and the outside folder: not a byte of it
// may be removed or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "package/expand_tree.h"
#include "platform/bounded_string.h"
#include "platform/directory.h"
#include "platform/win32_api.h"
#include "platform/work_dirs.h"
#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace {
namespace fs = std::filesystem;
using testing::FreshTempFolder;
using testing::Join;
using testing::ReadTextFile;
using testing::ScratchDir;
using testing::WriteTextFile;

// Every file below `root` and its bytes, and every folder (with an empty text), by the path
// relative to `root`.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::string& root) {
  Snapshot snapshot;
  for (const std::string& relative : testing::TreeListing(root)) {
    const std::string path = Join(root, fs::path(relative).make_preferred().string());
    snapshot[relative] = testing::IsDirectory(path) ? "" : "file:" + ReadTextFile(path);
  }
  return snapshot;
}

// Waits until `path` exists: what the swapper writes is the only sign of what it has done.
bool AppearsWithin(const std::string& path, DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount64() > deadline) return false;
    Sleep(1);  // a poll of the condition, not a wait for time to pass
  }
  return true;
}

// The swapper, started on `watched` with its outside folder and a parking folder; its control
// folder is where it says it is ready and done. Stopped (its links removed) when the object goes,
// if the test has not stopped it before.
class Swapper {
 public:
  Swapper(const char* mode, const std::string& watched, const std::string& outside,
          const std::string& parking, const std::string& control)
      : control_(control) {
    fs::create_directories(control);
    const std::string arguments =
        "\"" + std::string(ZORVA_SWAP_TO_LINKS) + "\" " + mode + " \"" +
        testing::HostPath(watched) + "\" \"" + testing::HostPath(outside) + "\" \"" +
        testing::HostPath(parking) + "\" \"" + testing::HostPath(control) + "\"";
    started_ = testing::StartHostProgram("/usr/bin/python3", arguments) &&
               AppearsWithin(Join(control, "ready"), 60000);
  }
  ~Swapper() { Stop(); }
  bool started() const { return started_; }

  // Stops the swapper, which removes the links it made first; the names it swapped, sorted.
  std::set<std::string> Stop() {
    if (!stopped_) {
      stopped_ = true;
      WriteTextFile(Join(control_, "stop"), "");  // also to one that was not ready in time
      done_ = started_ && AppearsWithin(Join(control_, "done"), 60000);
      std::istringstream lines(ReadTextFile(Join(control_, "done")));
      for (std::string name; std::getline(lines, name);) swapped_.insert(name);
    }
    return swapped_;
  }
  bool done() const { return done_; }

 private:
  std::string control_;
  bool started_ = false;
  bool stopped_ = false;
  bool done_ = false;
  std::set<std::string> swapped_;
};

// The outside folder: for every name, a folder of that name with files of the names the
// launcher's own folder holds, so that a removal or a write that went through a link would meet
// something to remove or to replace.
void MakeTree(const std::string& root, const std::vector<std::string>& folders, int files,
              const std::string& text) {
  for (const std::string& folder : folders) {
    const std::string path = Join(root, folder);
    fs::create_directories(Join(path, "inner"));
    for (int j = 0; j < files; ++j) {
      WriteTextFile(Join(path, "f" + std::to_string(j) + ".txt"), text + " " + folder);
    }
    WriteTextFile(Join(Join(path, "inner"), "g.txt"), text + " " + folder + " inner");
  }
}

TEST(WineSwapRace, FoldersSwappedForLinksAsTheRemovalReachesThemLeaveTheOutsideWhole) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "the host's links are Wine's";
  constexpr int FOLDERS = 40;
  constexpr int FILES = 12;
  std::vector<std::string> folders;
  for (int i = 0; i < FOLDERS; ++i) folders.push_back("d" + std::to_string(10 + i));
  ScratchDir scratch;
  const std::string outside = scratch.Path("outside");
  const std::string install = scratch.Path("install");
  const std::string parking = scratch.Path("parking");
  MakeTree(outside, folders, FILES, "outside");
  MakeTree(install, folders, FILES, "ours");
  fs::create_directory(parking);
  const Snapshot before = Take(outside);

  std::set<std::string> swapped;
  {
    Swapper swapper("tree", install, outside, parking, scratch.Path("control"));
    ASSERT_TRUE(swapper.started());
    platform::Directory root;
    ASSERT_TRUE(root.OpenRoot(install.c_str()));
    RemoveTree(root);
    swapped = swapper.Stop();
    ASSERT_TRUE(swapper.done());
  }
  EXPECT_EQ(Take(outside), before) << "the removal reached the outside folder";
  // The swaps came while the removal ran, and everything it could still reach went.
  EXPECT_FALSE(swapped.empty());
  for (const std::string& folder : folders) {
    if (swapped.count(folder) == 0) {
      EXPECT_FALSE(testing::Exists(Join(install, folder))) << folder;
    }
  }
}

// The staging tree as the expansion reads it: every staged file is opened to be read and removed
// through its handle, in folders swapped for links as the expansion comes to them. What a link
// leads to is never read as a member nor removed.
TEST(WineSwapRace, StagingFoldersSwappedForLinksAsTheyAreExpandedLeaveTheOutsideWhole) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "the host's links are Wine's";
  constexpr int FOLDERS = 30;
  constexpr int FILES = 8;
  std::vector<std::string> folders;
  for (int i = 0; i < FOLDERS; ++i) folders.push_back("s" + std::to_string(10 + i));
  ScratchDir scratch;
  const std::string outside = scratch.Path("outside");
  const std::string staging = scratch.Path("staging");
  const std::string install = scratch.Path("install");
  const std::string parking = scratch.Path("parking");
  MakeTree(outside, folders, FILES, "outside");
  // The staged members: each folder's files, compressed.
  for (const std::string& folder : folders) {
    const std::string path = Join(staging, folder);
    fs::create_directories(Join(path, "inner"));
    std::vector<std::string> files;
    for (int j = 0; j < FILES; ++j) files.push_back(Join(path, "f" + std::to_string(j) + ".txt"));
    files.push_back(Join(Join(path, "inner"), "g.txt"));
    for (const std::string& file : files) {
      const std::string text = "ours " + file;
      std::vector<uint8_t> member;
      ASSERT_EQ(
          EncodeBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), member).status,
          EncodeStatus::kOk);
      WriteTextFile(file, std::string(member.begin(), member.end()));
    }
  }
  fs::create_directory(install);
  fs::create_directory(parking);
  const Snapshot before = Take(outside);

  std::set<std::string> swapped;
  {
    Swapper swapper("tree", staging, outside, parking, scratch.Path("control"));
    ASSERT_TRUE(swapper.started());
    platform::Directory source;
    platform::Directory dest;
    ASSERT_TRUE(source.OpenRoot(staging.c_str()));
    ASSERT_TRUE(dest.OpenRoot(install.c_str()));
    ExpandTree(source, dest);
    RemoveTree(source);
    swapped = swapper.Stop();
    ASSERT_TRUE(swapper.done());
    RemoveTree(dest);
  }
  EXPECT_EQ(Take(outside), before) << "the expansion reached the outside folder";
  EXPECT_FALSE(swapped.empty());
  for (const std::string& folder : folders) {
    if (swapped.count(folder) == 0) {
      EXPECT_FALSE(testing::Exists(Join(staging, folder))) << folder;
    }
  }
}

TEST(WineSwapRace, AnInstallDirectorySwappedForALinkAsItIsMadeIsNeverWrittenThrough) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "the host's links are Wine's";
  FreshTempFolder temp;
  ScratchDir scratch;
  const std::string outside = scratch.Path("outside");
  const std::string parking = scratch.Path("parking");
  MakeTree(outside, {"ZorviInst0", "ZorviInst1", "ZorviInst2", "ZorviInst3"}, 2, "outside");
  WriteTextFile(Join(Join(outside, "ZorviInst0"), "Installer.exe"), "outside");
  fs::create_directory(parking);
  const Snapshot before = Take(outside);

  std::set<std::string> swapped;
  platform::PathBuffer path;
  {
    Swapper swapper("create", temp.path().string(), outside, parking, scratch.Path("control"));
    ASSERT_TRUE(swapper.started());
    platform::Directory held;
    ASSERT_TRUE(CreateInstallDir(held, path));
    // What unpacking does in it: files and folders made through the held handle.
    platform::File file;
    ASSERT_EQ(held.CreateFileIn("Installer.exe", platform::FileCreation::kReplace, file),
              platform::CreateResult::kCreated);
    EXPECT_TRUE(file.Write("ours", 4));
    file.Close();
    // A folder too: where the held directory was moved away, its place is no longer its own and
    // the check of what is made in it fails; elsewhere it is made.
    platform::Directory data;
    const platform::CreateResult made = held.CreateDirectoryIn("f0.txt", data);
    if (made == platform::CreateResult::kCreated) {
      ASSERT_EQ(data.CreateFileIn("inner", platform::FileCreation::kNew, file),
                platform::CreateResult::kCreated);
      EXPECT_TRUE(file.Write("ours", 4));
      file.Close();
      data.Close();
    }
    swapped = swapper.Stop();
    ASSERT_TRUE(swapper.done());
    // The launcher's own folder: where it was made, or parked when it was swapped after it was
    // made and opened.
    const std::string name = fs::path(path.Text()).filename().string();
    const bool moved = swapped.count(name) != 0;
    const std::string own = moved ? Join(parking, name) : path.Text();
    EXPECT_EQ(ReadTextFile(Join(own, "Installer.exe")), "ours") << own;
    if (!moved) {
      EXPECT_EQ(made, platform::CreateResult::kCreated);
      EXPECT_EQ(ReadTextFile(Join(Join(own, "f0.txt"), "inner")), "ours");
    }
    RemoveTree(held);
  }
  EXPECT_EQ(Take(outside), before) << "the launcher wrote into the outside folder";
  EXPECT_FALSE(swapped.empty());
}

}  // namespace
}  // namespace zorva
