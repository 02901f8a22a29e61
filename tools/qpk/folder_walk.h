// The folder that qpk pack packs, as it lists it: every directory and file below it, with the
// names a package stores for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qpk {

struct FolderEntry {
  std::vector<std::string> components;  // below the folder, in order
  std::filesystem::path path;
  bool directory = false;
  uint64_t size = 0;
  std::string name;   // as stored: a backslash before every component
  size_t member = 0;  // files, in pack: the index of their member
};

// Collects everything below `root`, sorted by components (so parents come first). Links to
// files stand for their files; links to directories, devices and pipes are left out, and so is
// `out` (the package), or a link to it, when it lies inside. `warn`: say what is left out. False,
// with a message, when the folder cannot be listed.
bool WalkFolder(const std::filesystem::path& root, const std::filesystem::path& out, bool warn,
                std::vector<FolderEntry>& items);

}  // namespace qpk
