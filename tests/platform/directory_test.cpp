// Held directories: what each operation does with what it finds, links and swaps included. The
// same cases run on the host and under Wine; where Wine resolves a link its host made (it then
// looks like what it points to), the link must stay and its target stay whole, which is checked
// on both sides.
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/platform_test_util.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace zorva {
namespace {
namespace fs = std::filesystem;
using platform::CreateResult;
using platform::Directory;
using platform::DirectoryAccess;
using platform::DirectoryEntry;
using platform::EntryKind;
using platform::File;
using platform::FileCreation;
using testing::Join;
using testing::ReadAll;
using testing::ReadTextFile;
using testing::ScratchDir;
using testing::TreeListing;
using testing::WriteTextFile;

using Names = std::vector<std::string>;

// A folder outside the directories under test, with a file and a subfolder that must stay whole
// whatever is done through links to them.
struct Outside {
  ScratchDir dir;
  Outside() {
    fs::create_directory(dir.Path("folder"));
    WriteTextFile(dir.Path("precious.txt"), "precious");
    WriteTextFile(Join(dir.Path("folder"), "inner.txt"), "inner");
  }
  std::string File() const { return dir.Path("precious.txt"); }
  std::string Folder() const { return dir.Path("folder"); }
  void ExpectWhole() const {
    EXPECT_EQ(TreeListing(dir.Path()), (Names{"folder", "folder/inner.txt", "precious.txt"}));
    EXPECT_EQ(ReadTextFile(File()), "precious");
    EXPECT_EQ(ReadTextFile(Join(Folder(), "inner.txt")), "inner");
  }
};

// A link made by the host (under Wine, by the host's ln), removed again when it goes: under Wine
// nothing but the host may remove it, since every Windows call on it reaches its target.
class HostLink {
 public:
  HostLink(const std::string& target, const std::string& link) : link_(link) {
    made_ = testing::MakeHostLink(target, link);
  }
  ~HostLink() {
    if (made_ && testing::Exists(link_)) testing::RemoveHostLink(link_);
  }
  bool made() const { return made_; }

 private:
  std::string link_;
  bool made_ = false;
};

struct Listed {
  std::string name;
  EntryKind kind;
  bool operator<(const Listed& other) const { return name < other.name; }
  bool operator==(const Listed& other) const { return name == other.name && kind == other.kind; }
};

std::vector<Listed> ListAll(Directory& directory) {
  std::vector<Listed> entries;
  directory.RestartEntries();
  DirectoryEntry entry;
  while (directory.NextEntry(entry)) entries.push_back({entry.name, entry.kind});
  EXPECT_FALSE(directory.NextEntry(entry)) << "a finished listing stays finished";
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(Directory, OpenRootHoldsOnlyARealDirectory) {
  ScratchDir dir;
  Outside outside;
  fs::create_directory(dir.Path("sub"));
  WriteTextFile(dir.Path("file"), "x");
  const std::string tooLong =
      dir.Path() + platform::PATH_SEPARATOR +
      std::string(platform::MAX_LISTABLE_PATH_LENGTH + 1 - dir.Path().size() - 1, 'y');
  ASSERT_EQ(tooLong.size(), platform::MAX_LISTABLE_PATH_LENGTH + 1);
  fs::create_directory(tooLong);  // may be refused by the system; either way it is not opened

  Directory sub;
  ASSERT_TRUE(sub.OpenRoot(dir.Path("sub").c_str()));
  EXPECT_TRUE(sub.IsOpen());
  EXPECT_EQ(sub.PathLength(), dir.Path("sub").size());
  for (const std::string& path : {dir.Path("missing"), dir.Path("file"), tooLong}) {
    Directory other;
    EXPECT_FALSE(other.OpenRoot(path.c_str())) << path;
    EXPECT_FALSE(other.IsOpen());
  }
  HostLink link(outside.Folder(), dir.Path("link"));
  if (link.made()) {
    Directory through;
    EXPECT_FALSE(through.OpenRoot(dir.Path("link").c_str())) << "a link is never opened";
  }
  outside.ExpectWhole();
}

TEST(Directory, CreateRootMakesAFreshDirectoryOnly) {
  ScratchDir dir;
  Outside outside;
  WriteTextFile(dir.Path("file"), "squatter");
  fs::create_directory(dir.Path("taken"));
  WriteTextFile(Join(dir.Path("taken"), "theirs.txt"), "theirs");

  Directory made;
  EXPECT_EQ(made.CreateRoot(dir.Path("fresh").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  EXPECT_TRUE(made.IsOpen());
  EXPECT_EQ(made.PathLength(), dir.Path("fresh").size());
  EXPECT_TRUE(testing::IsDirectory(dir.Path("fresh")));

  for (const char* name : {"fresh", "file", "taken"}) {
    Directory again;
    EXPECT_EQ(again.CreateRoot(dir.Path(name).c_str(), DirectoryAccess::kDefault),
              CreateResult::kExists)
        << name;
    EXPECT_FALSE(again.IsOpen()) << name;
  }
  HostLink link(outside.Folder(), dir.Path("link"));
  if (link.made()) {
    Directory through;
    EXPECT_EQ(through.CreateRoot(dir.Path("link").c_str(), DirectoryAccess::kDefault),
              CreateResult::kExists);
    EXPECT_FALSE(through.IsOpen());
  }
  // One level only: a missing parent is no taken name.
  Directory deep;
  EXPECT_EQ(deep.CreateRoot(Join(dir.Path("no"), "such").c_str(), DirectoryAccess::kDefault),
            CreateResult::kFailed);
  EXPECT_FALSE(testing::Exists(dir.Path("no")));
  EXPECT_EQ(ReadTextFile(dir.Path("file")), "squatter");
  EXPECT_EQ(ReadTextFile(Join(dir.Path("taken"), "theirs.txt")), "theirs");
  outside.ExpectWhole();
}

#ifndef _WIN32
TEST(Directory, AProtectedDirectoryIsTheUsersAlone) {
  ScratchDir dir;
  const mode_t previous = umask(0);  // a umask that would leave it open to all
  Directory made;
  const CreateResult result =
      made.CreateRoot(dir.Path("private").c_str(), DirectoryAccess::kProtected);
  umask(previous);
  ASSERT_EQ(result, CreateResult::kCreated);
  struct stat status;
  ASSERT_EQ(stat(dir.Path("private").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}
#endif

TEST(Directory, ChildrenAreMadeAndOpenedInsideOnly) {
  ScratchDir dir;
  Outside outside;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  WriteTextFile(Join(rootPath, "file"), "x");
  fs::create_directory(Join(rootPath, "old"));

  Directory child;
  EXPECT_EQ(root.CreateDirectoryIn("new", child), CreateResult::kCreated);
  ASSERT_TRUE(child.IsOpen());
  EXPECT_EQ(child.PathLength(), rootPath.size() + 1 + 3);
  Directory grandchild;
  EXPECT_EQ(child.CreateDirectoryIn("deeper", grandchild), CreateResult::kCreated);
  EXPECT_EQ(grandchild.PathLength(), rootPath.size() + 1 + 3 + 1 + 6);
  EXPECT_TRUE(testing::IsDirectory(Join(Join(rootPath, "new"), "deeper")));

  HostLink link(outside.Folder(), Join(rootPath, "link"));
  for (const char* name : {"new", "file", "old", "link"}) {
    if (std::strcmp(name, "link") == 0 && !link.made()) continue;
    Directory again;
    EXPECT_EQ(root.CreateDirectoryIn(name, again), CreateResult::kExists) << name;
    EXPECT_FALSE(again.IsOpen()) << name;
  }

  Directory opened;
  EXPECT_TRUE(root.OpenDirectoryIn("old", opened));
  EXPECT_EQ(opened.PathLength(), rootPath.size() + 1 + 3);
  for (const char* name : {"file", "missing", "link"}) {
    if (std::strcmp(name, "link") == 0 && !link.made()) continue;
    Directory other;
    EXPECT_FALSE(root.OpenDirectoryIn(name, other)) << name;
    EXPECT_FALSE(other.IsOpen()) << name;
  }
  outside.ExpectWhole();
}

TEST(Directory, FilesAreCreatedAsAskedAndNeverThroughALink) {
  ScratchDir dir;
  Outside outside;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  WriteTextFile(Join(rootPath, "existing"), "a longer text than what replaces it");
  fs::create_directory(Join(rootPath, "folder"));
  HostLink fileLink(outside.File(), Join(rootPath, "file link"));
  HostLink folderLink(outside.Folder(), Join(rootPath, "folder link"));

  struct Case {
    const char* name;
    FileCreation creation;
    CreateResult expected;
    bool needsLink;
  };
  const Case cases[] = {
      {"fresh", FileCreation::kNew, CreateResult::kCreated, false},
      {"existing", FileCreation::kNew, CreateResult::kExists, false},
      {"folder", FileCreation::kNew, CreateResult::kExists, false},
      {"file link", FileCreation::kNew, CreateResult::kExists, true},
      {"folder link", FileCreation::kNew, CreateResult::kExists, true},
      {"fresh replaced", FileCreation::kReplace, CreateResult::kCreated, false},
      {"existing", FileCreation::kReplace, CreateResult::kCreated, false},
      {"folder", FileCreation::kReplace, CreateResult::kExists, false},
      {"file link", FileCreation::kReplace, CreateResult::kExists, true},
      {"folder link", FileCreation::kReplace, CreateResult::kExists, true},
  };
  for (const Case& c : cases) {
    if (c.needsLink && !fileLink.made()) continue;
    SCOPED_TRACE(std::string(c.name) + (c.creation == FileCreation::kNew ? " new" : " replace"));
    const std::string path = Join(rootPath, c.name);
    // What stands there before, where it is a file of the tree (links are the outside's).
    const bool plain = !c.needsLink && !testing::IsDirectory(path);
    const std::string before = plain ? ReadTextFile(path) : "";
    File file;
    EXPECT_EQ(root.CreateFileIn(c.name, c.creation, file), c.expected);
    if (c.expected == CreateResult::kCreated) {
      ASSERT_TRUE(file.IsOpen());
      EXPECT_TRUE(file.Write("new bytes", 9));
      EXPECT_TRUE(file.Close());
      EXPECT_EQ(ReadTextFile(Join(rootPath, c.name)), "new bytes");
    } else {
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(plain ? ReadTextFile(path) : before, before) << "left as it stood";
    }
  }
  EXPECT_TRUE(testing::IsDirectory(Join(rootPath, "folder")));
  outside.ExpectWhole();
}

// A hard link to an outside file planted under a name that is to be replaced: emptying and
// writing it would write the outside file, so it is refused as taken.
TEST(Directory, AFileWithASecondNameElsewhereIsNotReplaced) {
  ScratchDir dir;
  Outside outside;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  std::error_code error;
  fs::create_hard_link(outside.File(), Join(dir.Path("root"), "planted"), error);
  if (error) GTEST_SKIP() << "no hard link can be made here: " << error.message();
  File file;
  EXPECT_EQ(root.CreateFileIn("planted", FileCreation::kReplace, file), CreateResult::kExists);
  EXPECT_FALSE(file.IsOpen());
  outside.ExpectWhole();
}

TEST(Directory, FilesAreReadOnlyWhereTheyArePlainFiles) {
  ScratchDir dir;
  Outside outside;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  WriteTextFile(Join(rootPath, "data"), "0123456789");
  fs::create_directory(Join(rootPath, "folder"));
  HostLink fileLink(outside.File(), Join(rootPath, "file link"));

  for (bool deletable : {false, true}) {
    File file;
    ASSERT_TRUE(root.OpenFileIn("data", file, deletable));
    EXPECT_EQ(ReadAll(file), "0123456789");
    EXPECT_FALSE(file.Write("x", 1)) << "opened for reading only";
  }
  for (const char* name : {"missing", "folder", "file link"}) {
    if (std::strcmp(name, "file link") == 0 && !fileLink.made()) continue;
    File file;
    EXPECT_FALSE(root.OpenFileIn(name, file, true)) << name;
    EXPECT_FALSE(file.IsOpen()) << name;
  }
  outside.ExpectWhole();
}

TEST(Directory, RemoveInRemovesTheEntryItself) {
  ScratchDir dir;
  Outside outside;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  WriteTextFile(Join(rootPath, "file"), "x");
  fs::create_directory(Join(rootPath, "empty"));
  fs::create_directory(Join(rootPath, "full"));
  WriteTextFile(Join(Join(rootPath, "full"), "kept"), "kept");
  HostLink fileLink(outside.File(), Join(rootPath, "file link"));
  HostLink folderLink(outside.Folder(), Join(rootPath, "folder link"));

  EXPECT_TRUE(root.RemoveIn("file"));
  EXPECT_TRUE(root.RemoveIn("empty"));
  EXPECT_FALSE(root.RemoveIn("full")) << "not empty";
  EXPECT_FALSE(root.RemoveIn("missing"));
  if (fileLink.made()) {
    // On the host the links go themselves; under Wine they cannot be told from their targets
    // and stay. Their targets stay whole either way.
    const bool removed = root.RemoveIn("file link") && root.RemoveIn("folder link");
    EXPECT_EQ(removed, !testing::RunningUnderWine());
  }
  std::vector<std::string> expected = {"full", "full/kept"};
  if (testing::RunningUnderWine() && fileLink.made()) {
    expected = {"file link", "folder link", "full", "full/kept"};
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(rootPath)) {
    left.push_back(entry.path().filename().string());
  }
  left.push_back("full/kept");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
  outside.ExpectWhole();
}

TEST(Directory, RemoveOpenedFileRemovesOnlyTheFileThatWasRead) {
  ScratchDir dir;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  WriteTextFile(Join(rootPath, "staged"), "member");
  {
    File file;
    ASSERT_TRUE(root.OpenFileIn("staged", file, true));
    EXPECT_EQ(ReadAll(file), "member");
    EXPECT_TRUE(root.RemoveOpenedFile("staged", file));
    EXPECT_FALSE(testing::Exists(Join(rootPath, "staged")));
  }
  // The name taken by another file while the first is open: the other file stays.
  WriteTextFile(Join(rootPath, "staged"), "first");
  File file;
  ASSERT_TRUE(root.OpenFileIn("staged", file, true));
  std::error_code error;
  fs::rename(Join(rootPath, "staged"), Join(rootPath, "moved"), error);
  ASSERT_FALSE(error) << "a file opened to be deleted can be renamed";
  WriteTextFile(Join(rootPath, "staged"), "second");
  root.RemoveOpenedFile("staged", file);
  EXPECT_EQ(ReadTextFile(Join(rootPath, "staged")), "second");
}

// A staged file: listed under the number IdOf gives its handle, read back through that handle,
// rewritten in place by a later kReplace of its name (read back through the held handle too),
// and removed by RemoveOpenedFile; on Win32 it goes as soon as its handle closes.
TEST(Directory, StagedFilesAreFoundByTheirNumberAndGoWithTheirHandle) {
  ScratchDir dir;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  WriteTextFile(Join(rootPath, "taken"), "someone's");
  File taken;
  EXPECT_EQ(root.CreateFileIn("taken", FileCreation::kStaged, taken), CreateResult::kExists);
  EXPECT_EQ(ReadTextFile(Join(rootPath, "taken")), "someone's");

  File first;
  File second;
  ASSERT_EQ(root.CreateFileIn("first", FileCreation::kStaged, first), CreateResult::kCreated);
  ASSERT_EQ(root.CreateFileIn("second", FileCreation::kStaged, second), CreateResult::kCreated);
  uint64_t firstId = 0;
  uint64_t secondId = 0;
  ASSERT_TRUE(Directory::IdOf(first, firstId));
  ASSERT_TRUE(Directory::IdOf(second, secondId));
  EXPECT_NE(firstId, secondId);
  EXPECT_TRUE(first.Write("first member", 12));
  EXPECT_TRUE(second.Write("second member", 13));
  std::vector<std::pair<std::string, uint64_t>> listed;
  root.RestartEntries();
  DirectoryEntry entry;
  while (root.NextEntry(entry)) {
    if (std::strcmp(entry.name, "taken") != 0) listed.push_back({entry.name, entry.id});
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, uint64_t>>{{"first", firstId},
                                                                   {"second", secondId}}));
  ASSERT_TRUE(first.Seek(0));
  EXPECT_EQ(ReadAll(first), "first member");

  // A later record of the same name empties and writes the same file, which is what the held
  // handle then reads; a reader beside it sees the same.
  {
    File again;
    ASSERT_EQ(root.CreateFileIn("second", FileCreation::kReplace, again), CreateResult::kCreated);
    EXPECT_TRUE(again.Write("later", 5));
    EXPECT_TRUE(again.Close());
    File reader;
    ASSERT_TRUE(root.OpenFileIn("second", reader, true));
    EXPECT_EQ(ReadAll(reader), "later");
  }
  ASSERT_TRUE(second.Seek(0));
  EXPECT_EQ(ReadAll(second), "later");

  EXPECT_TRUE(root.RemoveOpenedFile("first", first));
  EXPECT_FALSE(testing::Exists(Join(rootPath, "first")));
  second.Close();
#ifdef _WIN32
  EXPECT_FALSE(testing::Exists(Join(rootPath, "second"))) << "removed as its handle closed";
#else
  EXPECT_TRUE(testing::Exists(Join(rootPath, "second"))) << "POSIX removes only by name";
#endif
}

TEST(Directory, RenameInNeverReplaces) {
  ScratchDir dir;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  {
    File file;
    ASSERT_EQ(root.CreateFileIn("part.tmp", FileCreation::kNew, file), CreateResult::kCreated);
    EXPECT_TRUE(file.Write("complete", 8));
    EXPECT_TRUE(file.Close());
  }
  uint32_t error = 0;
  EXPECT_TRUE(root.RenameIn("part.tmp", "final", error));
  EXPECT_EQ(ReadTextFile(Join(rootPath, "final")), "complete");
  EXPECT_FALSE(testing::Exists(Join(rootPath, "part.tmp")));

  WriteTextFile(Join(rootPath, "other.tmp"), "other");
  fs::create_directory(Join(rootPath, "folder"));
  for (const char* taken : {"final", "folder"}) {
    error = 0;
    EXPECT_FALSE(root.RenameIn("other.tmp", taken, error)) << taken;
    EXPECT_NE(error, 0u) << taken;
  }
  EXPECT_EQ(ReadTextFile(Join(rootPath, "final")), "complete");
  EXPECT_EQ(ReadTextFile(Join(rootPath, "other.tmp")), "other");
  EXPECT_TRUE(testing::IsDirectory(Join(rootPath, "folder")));
  error = 0;
  EXPECT_FALSE(root.RenameIn("missing", "anything", error));
  EXPECT_NE(error, 0u);
}

TEST(Directory, ListingReportsEveryEntryWithItsKind) {
  ScratchDir dir;
  Outside outside;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const std::string rootPath = dir.Path("root");
  for (const char* name : {"plain", ".hidden", "a.b.c", "Installer.exe"}) {
    WriteTextFile(Join(rootPath, name), "x");
  }
  fs::create_directory(Join(rootPath, "subdir"));
  fs::create_directory(Join(rootPath, ".dotdir"));
  std::vector<Listed> expected = {
      {".dotdir", EntryKind::kDirectory},  {".hidden", EntryKind::kFile},
      {"Installer.exe", EntryKind::kFile}, {"a.b.c", EntryKind::kFile},
      {"plain", EntryKind::kFile},         {"subdir", EntryKind::kDirectory}};
  EXPECT_EQ(ListAll(root), expected);
  EXPECT_EQ(ListAll(root), expected) << "listed again from the start";

  // A link is kLink whatever it points to. Under Wine a host's link looks like its target; it
  // must then fail to open, so that nothing is done through it.
  HostLink fileLink(outside.File(), Join(rootPath, "file link"));
  HostLink folderLink(outside.Folder(), Join(rootPath, "folder link"));
  if (!fileLink.made()) return;
  for (const Listed& entry : ListAll(root)) {
    if (entry.name != "file link" && entry.name != "folder link") continue;
    if (testing::RunningUnderWine() && entry.kind != EntryKind::kLink) {
      Directory child;
      File file;
      EXPECT_FALSE(root.OpenDirectoryIn(entry.name.c_str(), child)) << entry.name;
      EXPECT_FALSE(root.OpenFileIn(entry.name.c_str(), file, false)) << entry.name;
    } else {
      EXPECT_EQ(entry.kind, EntryKind::kLink) << entry.name;
    }
  }
  outside.ExpectWhole();
}

TEST(Directory, EntriesRemovedWhileListedLeaveTheRestListed) {
  ScratchDir dir;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  Names names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("f" + std::to_string(i));
    WriteTextFile(Join(dir.Path("root"), names.back()), "x");
  }
  std::sort(names.begin(), names.end());
  Names seen;
  DirectoryEntry entry;
  while (root.NextEntry(entry)) {
    seen.push_back(entry.name);
    EXPECT_TRUE(root.RemoveIn(entry.name)) << entry.name;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, names);
  EXPECT_TRUE(fs::is_empty(dir.Path("root")));
}

TEST(Directory, RemoveSelfRemovesOnlyItsOwnEmptyDirectory) {
  ScratchDir dir;
  Directory full;
  ASSERT_EQ(full.CreateRoot(dir.Path("full").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  WriteTextFile(Join(dir.Path("full"), "kept"), "kept");
  EXPECT_FALSE(full.RemoveSelf());
  EXPECT_FALSE(full.IsOpen()) << "closed whatever the result";
  EXPECT_EQ(ReadTextFile(Join(dir.Path("full"), "kept")), "kept");

  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  Directory child;
  ASSERT_EQ(root.CreateDirectoryIn("child", child), CreateResult::kCreated);
  EXPECT_TRUE(child.RemoveSelf());
  EXPECT_FALSE(testing::Exists(Join(dir.Path("root"), "child")));
  EXPECT_TRUE(root.RemoveSelf());
  EXPECT_FALSE(testing::Exists(dir.Path("root")));

  // Moved away (where the system lets others move a held directory) and its name taken by
  // another directory: that one stays.
  Directory moved;
  ASSERT_EQ(moved.CreateRoot(dir.Path("moved").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  std::error_code error;
  fs::rename(dir.Path("moved"), dir.Path("elsewhere"), error);
  if (!error) {
    fs::create_directory(dir.Path("moved"));
    EXPECT_FALSE(moved.RemoveSelf());
    EXPECT_TRUE(testing::IsDirectory(dir.Path("moved")));
  } else {
    EXPECT_TRUE(moved.RemoveSelf());
    EXPECT_FALSE(testing::Exists(dir.Path("moved")));
  }
}

// What is done in a held directory stays in it: moved away and its name taken by a link to an
// outside folder, the directory is still the one written in (where it cannot be moved, nothing
// can be swapped in its place).
TEST(Directory, AHeldDirectorySwappedForALinkIsStillTheOneWorkedIn) {
  ScratchDir dir;
  Outside outside;
  Directory root;
  ASSERT_EQ(root.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  std::error_code error;
  fs::rename(dir.Path("root"), dir.Path("moved"), error);
  const std::string held = error ? dir.Path("root") : dir.Path("moved");
  // Where a held directory cannot be moved (Win32), its name is still its own: no link is made
  // (the host's ln would make it inside the directory).
  std::unique_ptr<HostLink> link;
  if (!error) {
    link = std::make_unique<HostLink>(outside.Folder(), dir.Path("root"));
    if (!link->made()) GTEST_SKIP() << "no link can be made here";
  }

  Directory child;
  EXPECT_EQ(root.CreateDirectoryIn("sub", child), CreateResult::kCreated);
  File file;
  EXPECT_EQ(child.CreateFileIn("new.txt", FileCreation::kNew, file), CreateResult::kCreated);
  EXPECT_TRUE(file.Write("ours", 4));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadTextFile(Join(Join(held, "sub"), "new.txt")), "ours");
  EXPECT_TRUE(child.RemoveSelf() == false) << "not empty";
  outside.ExpectWhole();
}

TEST(Directory, MovesKeepTheHandle) {
  ScratchDir dir;
  Directory first;
  ASSERT_EQ(first.CreateRoot(dir.Path("root").c_str(), DirectoryAccess::kDefault),
            CreateResult::kCreated);
  const size_t length = first.PathLength();
  Directory second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  EXPECT_EQ(second.PathLength(), length);
  Directory third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());
  ASSERT_TRUE(third.IsOpen());
  File file;
  EXPECT_EQ(third.CreateFileIn("x", FileCreation::kNew, file), CreateResult::kCreated);
  file.Close();
  third.RemoveIn("x");
  EXPECT_TRUE(third.RemoveSelf());
  EXPECT_FALSE(testing::Exists(dir.Path("root")));
}

}  // namespace
}  // namespace zorva
