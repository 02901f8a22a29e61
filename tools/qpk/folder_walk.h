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

// What becomes of a link to a file that leads outside the folder.
enum class OutsideLinks {
  kFollow,  // it stands for the file it leads to, as a link inside does
  kRefuse,  // the walk fails, naming it
};

// Collects everything below `root`, sorted by components (so parents come first). Links to
// files stand for their files (those leading outside the folder only with OutsideLinks::kFollow;
// otherwise each is named and the walk fails); links to directories are never followed (they
// could lead in circles or out of the folder), and they, devices, pipes and broken links are left
// out, and so is `out` (the package), or a link to it, when it lies inside. `warn`: name every
// link to a file, with where it leads, and say what is left out. False, with a message, when
// the folder cannot be listed or a link is refused.
bool WalkFolder(const std::filesystem::path& root, const std::filesystem::path& out, bool warn,
                std::vector<FolderEntry>& items, OutsideLinks outside = OutsideLinks::kFollow);

}  // namespace qpk
