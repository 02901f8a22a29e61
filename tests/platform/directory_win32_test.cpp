// What only the Win32 side of a held directory does: the protected DACL it sets, the sharing that
// keeps a held directory in place, what its listing reports for names the ANSI code page cannot
// carry, and how it meets links that the host made (under Wine, which resolves them all).
#include <aclapi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/directory_win32_testing.h"
#include "platform/platform.h"
#include "platform/win32_api.h"
#include "tests/platform/platform_test_util.h"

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

struct Listed {
  std::string name;
  EntryKind kind;
  bool operator==(const Listed& other) const { return name == other.name && kind == other.kind; }
};
std::ostream& operator<<(std::ostream& out, const Listed& listed) {
  return out << listed.name << ":" << static_cast<int>(listed.kind);
}

std::vector<Listed> ListSorted(Directory& directory) {
  std::vector<Listed> listed;
  directory.RestartEntries();
  for (DirectoryEntry entry; directory.NextEntry(entry);)
    listed.push_back({entry.name, entry.kind});
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return listed;
}

// A DACL and whether it is protected, as a security descriptor holds it.
struct Ace {
  std::string sid;
  ACCESS_MASK mask;
  BYTE flags;
  bool operator==(const Ace& other) const {
    return sid == other.sid && mask == other.mask && flags == other.flags;
  }
};
std::ostream& operator<<(std::ostream& out, const Ace& ace) {
  return out << ace.sid << " " << std::hex << ace.mask << " flags " << int(ace.flags) << std::dec;
}

std::string SidText(PSID sid) {
  const SID* s = static_cast<SID*>(sid);
  std::string text =
      "S-" + std::to_string(s->Revision) + "-" + std::to_string(s->IdentifierAuthority.Value[5]);
  for (BYTE i = 0; i < s->SubAuthorityCount; ++i) text += "-" + std::to_string(s->SubAuthority[i]);
  return text;
}

struct Dacl {
  bool present = false;
  bool isProtected = false;
  std::vector<Ace> aces;
};

Dacl DaclOf(PSECURITY_DESCRIPTOR descriptor) {
  Dacl dacl;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  if (descriptor == nullptr || !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present ||
      acl == nullptr) {
    return dacl;
  }
  dacl.present = true;
  dacl.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(acl, i, &raw)) break;
    const ACE_HEADER* header = static_cast<ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      dacl.aces.push_back({"not an allowing ACE", 0, header->AceFlags});
      continue;
    }
    const ACCESS_ALLOWED_ACE* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    dacl.aces.push_back({SidText(const_cast<DWORD*>(&ace->SidStart)), ace->Mask, header->AceFlags});
  }
  return dacl;
}

// The DACL of `path` read back from the file system, through a handle that asks for nothing but
// to read it.
Dacl DaclAt(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Dacl{};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool read = GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS;
  CloseHandle(handle);
  Dacl dacl = read ? DaclOf(descriptor) : Dacl{};
  if (descriptor != nullptr) LocalFree(descriptor);
  return dacl;
}

std::string UserSid() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  alignas(DWORD) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != FALSE;
  CloseHandle(token);
  return got ? SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : "";
}

TEST(DirectoryWin32, UnderWineTheProcessCountsAsElevated) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "the answer depends on the account";
  EXPECT_TRUE(platform::IsProcessElevated());
}

// What CreateRoot hands the system for the directory it makes, as the hook sees it.
int rootsMade = 0;
Dacl madeWith;
void SeeSecurity(const void* descriptor) {
  ++rootsMade;
  madeWith = DaclOf(const_cast<void*>(descriptor));
}

// What a protected work folder lets others do: only SYSTEM and the Administrators may change
// anything in it, the user who runs the launcher unelevated may only read and run what is there,
// nothing is inherited from the temporary folder, and all of it passes to what is made inside.
// Wine keeps of a descriptor only what a Unix mode says, so the DACL is checked as the system is
// given it, and on Windows also as it reads it back.
TEST(DirectoryWin32, AProtectedRootIsMadeWithItsOwnDaclPassedToWhatIsMadeInside) {
  ScratchDir dir;
  constexpr BYTE INHERITED_BY_ALL = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::vector<Ace> expected = {
      {"S-1-5-18", FILE_ALL_ACCESS, INHERITED_BY_ALL},
      {"S-1-5-32-544", FILE_ALL_ACCESS, INHERITED_BY_ALL},
      {UserSid(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, INHERITED_BY_ALL},
  };
  ASSERT_NE(expected[2].sid, "");
  rootsMade = 0;
  platform::SetCreateRootSecurityHook(SeeSecurity);
  Directory plain;
  const CreateResult plainMade =
      plain.CreateRoot(dir.Path("plain").c_str(), DirectoryAccess::kDefault);
  const Dacl plainWith = madeWith;
  const std::string root = dir.Path("protected");
  Directory held;
  const CreateResult heldMade = held.CreateRoot(root.c_str(), DirectoryAccess::kProtected);
  platform::SetCreateRootSecurityHook(nullptr);
  ASSERT_EQ(plainMade, CreateResult::kCreated);
  ASSERT_EQ(heldMade, CreateResult::kCreated);
  EXPECT_EQ(rootsMade, 2);
  EXPECT_FALSE(plainWith.present) << "the default security is the folder's";
  EXPECT_TRUE(madeWith.isProtected);
  EXPECT_EQ(madeWith.aces, expected);

  Directory sub;
  ASSERT_EQ(held.CreateDirectoryIn("sub", sub), CreateResult::kCreated);
  File file;
  ASSERT_EQ(sub.CreateFileIn("file.txt", FileCreation::kNew, file), CreateResult::kCreated);
  ASSERT_TRUE(file.Write("x", 1));
  file.Close();
  if (!testing::RunningUnderWine()) {
    const Dacl read = DaclAt(root);
    EXPECT_TRUE(read.isProtected);
    EXPECT_EQ(read.aces, expected);
    EXPECT_FALSE(DaclAt(dir.Path("plain")).isProtected);
    for (const std::string& inside : {Join(root, "sub"), Join(Join(root, "sub"), "file.txt")}) {
      SCOPED_TRACE(inside);
      const std::vector<Ace> aces = DaclAt(inside).aces;
      ASSERT_EQ(aces.size(), expected.size());
      for (size_t i = 0; i < aces.size(); ++i) {
        EXPECT_EQ(aces[i].sid, expected[i].sid);
        EXPECT_EQ(aces[i].mask, expected[i].mask);
        EXPECT_NE(aces[i].flags & INHERITED_ACE, 0) << aces[i];
      }
    }
  }
  EXPECT_TRUE(sub.RemoveIn("file.txt"));
  EXPECT_TRUE(sub.RemoveSelf());
  EXPECT_TRUE(held.RemoveSelf());
  EXPECT_FALSE(testing::Exists(root));
}

// Held without sharing deletion: nobody renames or removes it by its path while it is held.
TEST(DirectoryWin32, AHeldDirectoryCannotBeRenamedOrRemovedByPath) {
  ScratchDir dir;
  const std::string root = dir.Path("held");
  const std::string moved = dir.Path("moved");
  for (bool created : {true, false}) {
    SCOPED_TRACE(created ? "created" : "opened");
    Directory held;
    Directory inner;
    if (created) {
      ASSERT_EQ(held.CreateRoot(root.c_str(), DirectoryAccess::kDefault), CreateResult::kCreated);
      ASSERT_EQ(held.CreateDirectoryIn("inner", inner), CreateResult::kCreated);
    } else {
      ASSERT_TRUE(held.OpenRoot(root.c_str()));
      ASSERT_TRUE(held.OpenDirectoryIn("inner", inner));
    }
    const std::string innerPath = Join(root, "inner");
    // Others may still list it (Wine's FindFirstFileA shares no deletion).
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + "\\*").c_str(), &found);
    EXPECT_NE(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    EXPECT_FALSE(MoveFileA(root.c_str(), moved.c_str()));
    EXPECT_FALSE(MoveFileA(innerPath.c_str(), moved.c_str()));
    EXPECT_FALSE(RemoveDirectoryA(innerPath.c_str()));
    inner.Close();
    EXPECT_FALSE(RemoveDirectoryA(root.c_str()));
    EXPECT_TRUE(testing::IsDirectory(innerPath));
    EXPECT_FALSE(testing::Exists(moved));
  }
  // Once let go, the same calls work.
  EXPECT_TRUE(MoveFileA(root.c_str(), moved.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(Join(moved, "inner").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(moved.c_str()));
}

TEST(DirectoryWin32, TheListingReportsEachKindAndPassesOverNamesTheCodePageCannotCarry) {
  ScratchDir dir;
  fs::create_directories(dir.Path("root/sub"));
  WriteTextFile(dir.Path("root/file.txt"), "f");
  WriteTextFile(dir.Path("root/.hidden"), "h");
  // A name with a character that no single-byte code page has.
  const std::wstring wide = dir.path().wstring() + L"\\root\\\u4E2D\u6587.txt";
  HANDLE made = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  if (GetACP() == CP_UTF8 || GetACP() == 936) GTEST_SKIP() << "this code page has the name";

  Directory root;
  ASSERT_TRUE(root.OpenRoot(dir.Path("root").c_str()));
  std::vector<Listed> listed = ListSorted(root);
  ASSERT_EQ(listed.size(), 4u);
  // As FindFirstFileA shows it, with a question mark for each character that has no form here.
  EXPECT_EQ(listed[0], (Listed{".hidden", EntryKind::kFile}));
  EXPECT_EQ(listed[1], (Listed{"??.txt", EntryKind::kOther}));
  EXPECT_EQ(listed[2], (Listed{"file.txt", EntryKind::kFile}));
  EXPECT_EQ(listed[3], (Listed{"sub", EntryKind::kDirectory}));
  EXPECT_FALSE(root.RemoveIn("??.txt"));

  // Entries go while the listing runs, and a listing started again sees what is left.
  root.RestartEntries();
  for (DirectoryEntry entry; root.NextEntry(entry);) {
    if (entry.kind == EntryKind::kFile) {
      EXPECT_TRUE(root.RemoveIn(entry.name)) << entry.name;
    }
  }
  listed = ListSorted(root);
  EXPECT_EQ(listed,
            (std::vector<Listed>{{"??.txt", EntryKind::kOther}, {"sub", EntryKind::kDirectory}}));
  EXPECT_TRUE(DeleteFileW(wide.c_str()));
}

TEST(DirectoryWin32, NoNameLeavesItsDirectory) {
  ScratchDir dir;
  fs::create_directories(dir.Path("root/sub"));
  WriteTextFile(dir.Path("outside.txt"), "outside");
  WriteTextFile(dir.Path("root/sub/inner.txt"), "inner");
  Directory root;
  ASSERT_TRUE(root.OpenRoot(dir.Path("root").c_str()));
  for (const char* name :
       {"", ".", "..", "..\\outside.txt", "sub\\inner.txt", "sub/inner.txt", "file.txt:stream"}) {
    SCOPED_TRACE(name);
    Directory child;
    File file;
    EXPECT_FALSE(root.OpenDirectoryIn(name, child));
    EXPECT_FALSE(root.OpenFileIn(name, file, true));
    EXPECT_EQ(root.CreateFileIn(name, FileCreation::kReplace, file), CreateResult::kFailed);
    EXPECT_EQ(root.CreateDirectoryIn(name, child), CreateResult::kFailed);
    EXPECT_FALSE(root.RemoveIn(name));
    uint32_t error = 0;
    EXPECT_FALSE(root.RenameIn(name, "renamed", error));
    EXPECT_FALSE(root.RenameIn("sub", name, error));
  }
  EXPECT_EQ(ReadTextFile(dir.Path("outside.txt")), "outside");
  EXPECT_EQ(TreeListing(dir.Path()),
            (Names{"outside.txt", "root", "root/sub", "root/sub/inner.txt"}));
}

TEST(DirectoryWin32, FilesAreMadeEmptiedReadRenamedAndRemovedThroughTheDirectory) {
  ScratchDir dir;
  const std::string rootPath = dir.Path("root");
  Directory root;
  ASSERT_EQ(root.CreateRoot(rootPath.c_str(), DirectoryAccess::kDefault), CreateResult::kCreated);
  EXPECT_EQ(root.PathLength(), rootPath.size());
  Directory sub;
  ASSERT_EQ(root.CreateDirectoryIn("sub", sub), CreateResult::kCreated);
  EXPECT_EQ(sub.PathLength(), rootPath.size() + 4);
  EXPECT_EQ(root.CreateDirectoryIn("sub", sub), CreateResult::kExists);

  File file;
  ASSERT_EQ(root.CreateFileIn("a.txt", FileCreation::kNew, file), CreateResult::kCreated);
  ASSERT_TRUE(file.Write("first", 5));
  file.Close();
  EXPECT_EQ(root.CreateFileIn("a.txt", FileCreation::kNew, file), CreateResult::kExists);
  EXPECT_EQ(root.CreateFileIn("A.TXT", FileCreation::kNew, file), CreateResult::kExists);
  EXPECT_EQ(root.CreateFileIn("sub", FileCreation::kReplace, file), CreateResult::kExists);
  ASSERT_EQ(root.CreateFileIn("a.txt", FileCreation::kReplace, file), CreateResult::kCreated);
  ASSERT_TRUE(file.Write("2nd", 3));
  file.Close();
  EXPECT_EQ(ReadTextFile(Join(rootPath, "a.txt")), "2nd");

  uint32_t error = 0;
  ASSERT_TRUE(root.RenameIn("a.txt", "b.txt", error)) << error;
  WriteTextFile(Join(rootPath, "c.txt"), "c");
  EXPECT_FALSE(root.RenameIn("b.txt", "c.txt", error));
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(root.RenameIn("missing", "d.txt", error));
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));

  // A file read through the directory, and removed through the handle it was read with.
  ASSERT_TRUE(root.OpenFileIn("B.txt", file, true));
  EXPECT_EQ(ReadAll(file), "2nd");
  EXPECT_TRUE(root.RemoveOpenedFile("B.txt", file));
  file.Close();
  EXPECT_FALSE(testing::Exists(Join(rootPath, "b.txt")));
  // Not opened to be deleted: it stays.
  ASSERT_TRUE(root.OpenFileIn("c.txt", file, false));
  EXPECT_FALSE(root.RemoveOpenedFile("c.txt", file));
  file.Close();
  EXPECT_EQ(ReadTextFile(Join(rootPath, "c.txt")), "c");
  EXPECT_FALSE(root.OpenFileIn("sub", file, false));

  // A directory with something in it stays, and so does the root that holds it.
  WriteTextFile(Join(Join(rootPath, "sub"), "inner"), "i");
  EXPECT_FALSE(root.RemoveIn("sub"));
  EXPECT_FALSE(sub.RemoveSelf());
  EXPECT_FALSE(sub.IsOpen());
  ASSERT_TRUE(root.OpenDirectoryIn("sub", sub));
  EXPECT_TRUE(sub.RemoveIn("inner"));
  EXPECT_FALSE(sub.RemoveIn("inner"));
  EXPECT_TRUE(sub.RemoveSelf());
  EXPECT_TRUE(root.RemoveIn("c.txt"));
  EXPECT_TRUE(root.RemoveSelf());
  EXPECT_FALSE(testing::Exists(rootPath));
}

TEST(DirectoryWin32, ARootMustBeADirectoryOfItsOwnName) {
  ScratchDir dir;
  WriteTextFile(dir.Path("file"), "f");
  Directory root;
  EXPECT_FALSE(root.OpenRoot(dir.Path("file").c_str()));
  EXPECT_FALSE(root.OpenRoot(dir.Path("missing").c_str()));
  EXPECT_EQ(root.CreateRoot(dir.Path("file").c_str(), DirectoryAccess::kDefault),
            CreateResult::kExists);
  EXPECT_EQ(root.CreateRoot(dir.Path("missing\\deeper").c_str(), DirectoryAccess::kDefault),
            CreateResult::kFailed);
  EXPECT_FALSE(root.IsOpen());
  // Its name may be given in any case, and the path may reach it by another spelling.
  fs::create_directory(dir.Path("Mixed"));
  EXPECT_TRUE(root.OpenRoot(dir.Path("mIXED").c_str()));
  EXPECT_TRUE(root.OpenRoot((dir.Path("Mixed") + "\\..\\Mixed").c_str()));
}

// The folder a root stands in is whatever the path gives before its last separator: a drive's
// root (whose final path ends in its backslash), the current folder, forward slashes.
TEST(DirectoryWin32, ARootMayStandInADrivesRootOrTheCurrentFolder) {
  ScratchDir dir;
  char drive[] = "C:\\";
  drive[0] = dir.Path()[0];
  const std::string inDrive =
      drive + std::string("zorva-root-") + std::to_string(GetCurrentProcessId());
  Directory root;
  ASSERT_EQ(root.CreateRoot(inDrive.c_str(), DirectoryAccess::kDefault), CreateResult::kCreated);
  EXPECT_TRUE(testing::IsDirectory(inDrive));
  EXPECT_TRUE(root.RemoveSelf());
  EXPECT_FALSE(testing::Exists(inDrive));

  char current[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, current), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
  const CreateResult here = root.CreateRoot("here", DirectoryAccess::kDefault);
  Directory slashed;
  const bool opened = slashed.OpenRoot((fs::path(dir.Path()).generic_string() + "/here").c_str());
  SetCurrentDirectoryA(current);
  EXPECT_EQ(here, CreateResult::kCreated);
  EXPECT_TRUE(opened);
  slashed.Close();
  EXPECT_TRUE(root.RemoveSelf());
  EXPECT_FALSE(testing::Exists(dir.Path("here")));
}

TEST(DirectoryWin32, TheSameDirectoryIsKnownWhoeverOpenedIt) {
  ScratchDir dir;
  fs::create_directories(dir.Path("root/sub"));
  fs::create_directories(dir.Path("root/other"));
  Directory root;
  ASSERT_TRUE(root.OpenRoot(dir.Path("root").c_str()));
  Directory sub;
  ASSERT_TRUE(root.OpenDirectoryIn("sub", sub));
  Directory again;
  ASSERT_TRUE(again.OpenRoot(dir.Path("root\\SUB").c_str()));
  Directory other;
  ASSERT_TRUE(root.OpenDirectoryIn("other", other));
  EXPECT_TRUE(sub.IsSameDirectory(again));
  EXPECT_TRUE(again.IsSameDirectory(sub));
  EXPECT_FALSE(sub.IsSameDirectory(other));
  EXPECT_FALSE(sub.IsSameDirectory(root));
  Directory closed;
  EXPECT_FALSE(sub.IsSameDirectory(closed));
}

// Links the host made: Wine opens each as its target, elsewhere, so every check refuses it; the
// link stays and its target is neither read, written, renamed nor removed.
TEST(DirectoryWin32, HostLinksAreNeverFollowed) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "the host's links are Wine's";
  ScratchDir outside;
  fs::create_directories(outside.Path("folder/sub"));
  WriteTextFile(outside.Path("folder/precious.txt"), "precious");
  WriteTextFile(outside.Path("file.txt"), "file");
  const Names outsideTree = {"file.txt", "folder", "folder/precious.txt", "folder/sub"};

  ScratchDir dir;
  const std::string rootPath = dir.Path("root");
  fs::create_directory(rootPath);
  const std::string dirLink = Join(rootPath, "dirlink");
  const std::string fileLink = Join(rootPath, "filelink");
  const std::string rootLink = dir.Path("rootlink");
  ASSERT_TRUE(testing::MakeHostLink(outside.Path("folder"), dirLink));
  ASSERT_TRUE(testing::MakeHostLink(outside.Path("file.txt"), fileLink));
  ASSERT_TRUE(testing::MakeHostLink(outside.Path("folder"), rootLink));
  {
    Directory root;
    EXPECT_FALSE(root.OpenRoot(rootLink.c_str()));
    EXPECT_EQ(root.CreateRoot(rootLink.c_str(), DirectoryAccess::kDefault), CreateResult::kExists);
    ASSERT_TRUE(root.OpenRoot(rootPath.c_str()));

    Directory child;
    File file;
    EXPECT_FALSE(root.OpenDirectoryIn("dirlink", child));
    EXPECT_FALSE(root.OpenFileIn("filelink", file, true));
    EXPECT_EQ(root.CreateFileIn("filelink", FileCreation::kReplace, file), CreateResult::kExists);
    EXPECT_EQ(root.CreateFileIn("filelink", FileCreation::kNew, file), CreateResult::kExists);
    EXPECT_EQ(root.CreateDirectoryIn("dirlink", child), CreateResult::kExists);
    EXPECT_FALSE(root.RemoveIn("dirlink"));
    EXPECT_FALSE(root.RemoveIn("filelink"));
    uint32_t error = 0;
    EXPECT_FALSE(root.RenameIn("filelink", "renamed", error));
    EXPECT_FALSE(root.RenameIn("dirlink", "renamed", error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(child.IsOpen());
  }
  EXPECT_EQ(TreeListing(outside.Path()), outsideTree);
  EXPECT_EQ(ReadTextFile(outside.Path("folder/precious.txt")), "precious");
  EXPECT_EQ(ReadTextFile(outside.Path("file.txt")), "file");
  for (const std::string& link : {dirLink, fileLink, rootLink}) {
    EXPECT_TRUE(testing::Exists(link)) << link;
    EXPECT_TRUE(testing::RemoveHostLink(link)) << link;
  }
}

}  // namespace
}  // namespace zorva
