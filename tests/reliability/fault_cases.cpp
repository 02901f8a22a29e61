/*
 * Supplies the faults and packages that the tests unpack, and checks what was left on disk
 * afterwards. FillingFiles is the one list behind the full-disk case: FillingTree turns it into
 * the expected tree and CheckNotCorrupted compares against that, so a change to the list reaches
 * both. Unwritable folders are made only when a case's function is called.
 */
#include "tests/reliability/fault_cases.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zorva {
namespace reliability {
namespace fs = std::filesystem;

std::string SmallPackage() {
  return BuildPackage({"\\docs"},
                      {{"\\Installer.exe", COPYING_INSTALLER}, {"\\docs\\readme.txt", "read me"}});
}

std::vector<UnwritableCase> UnwritableCases() {
  return {
      {"a plain file",
       [](const testing::ScratchDir& s, std::unique_ptr<SmallFileSystem>&) {
         testing::WriteTextFile(s.Path("temp"), "not a folder");
         return s.Path("temp");
       }},
      {"a missing folder",
       [](const testing::ScratchDir& s, std::unique_ptr<SmallFileSystem>&) {
         return s.Path("no such folder");
       }},
      {"a read-only file system",
       [](const testing::ScratchDir& s, std::unique_ptr<SmallFileSystem>& mount) {
         // The mount goes to the caller through the reference because it must outlive this call;
         // the scratch folder must outlive the mount.
         mount = std::make_unique<SmallFileSystem>(s.Path("temp"), 1 << 20);
         if (!mount->ok()) return std::string();
         // Directories of the launcher's own names, which it must not remove.
         fs::create_directories(s.Path("temp/ZorviInst0/sub"));
         testing::WriteTextFile(s.Path("temp/ZorviInst0/sub/keep.txt"), "keep");
         fs::create_directories(s.Path("temp/latmp0.tmp"));
         testing::WriteTextFile(s.Path("temp/latmp0.tmp/keep.bin"), "keep too");
         // Has to come last: the directories above could not be written afterwards.
         if (!mount->MakeReadOnly()) return std::string();
         return s.Path("temp");
       }},
  };
}

namespace {

// Exactly `size` bytes, the last line cut if need be. Seed 1 starts with 7919, then 5831 (2 * 7919
// % 10007).
std::string Text(size_t size, int seed) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string((line + seed) * 7919 % 10007) + " of file " +
            std::to_string(seed) + "\n";
  }
  return text.substr(0, size);
}

}  // namespace

std::vector<PackFile> FillingFiles() {
  // The order matters: unpacked newest first, Installer.exe and a.txt come before big.bin takes
  // the space, z.txt and empty.txt after it.
  return {{"\\empty.txt", ""},
          {"\\z.txt", Text(20000, 1)},
          {"\\data\\big.bin", std::string(4 * 1024 * 1024, 'x')},
          {"\\a.txt", Text(20000, 2)},
          {"\\Installer.exe", COPYING_INSTALLER}};
}

std::map<std::string, std::string> FillingTree() {
  std::map<std::string, std::string> tree = {{"data", "<dir>"}};
  for (const PackFile& f : FillingFiles()) {
    std::string path = f.name.substr(1);
    // "\data\big.bin" becomes "data/big.bin", the form Snapshot uses for its keys.
    for (char& c : path) c = c == '\\' ? '/' : c;
    tree[path] = f.content;
  }
  return tree;
}

std::vector<std::string> CheckNotCorrupted(const std::map<std::string, std::string>& found) {
  const std::map<std::string, std::string> expected = FillingTree();
  std::vector<std::string> shortFiles;
  for (const auto& [path, content] : found) {
    auto e = expected.find(path);
    if (e == expected.end()) {
      ADD_FAILURE() << "unexpected " << path;
      continue;
    }
    // A file longer than expected fails too, since substr stops at the expected end. Files that
    // are absent are not reported here.
    EXPECT_EQ(content, e->second.substr(0, content.size())) << path << " is corrupted";
    if (content.size() < e->second.size()) shortFiles.push_back(path);
  }
  return shortFiles;
}

}  // namespace reliability
}  // namespace zorva
