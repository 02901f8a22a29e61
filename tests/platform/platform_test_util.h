// Helpers for the tests of the platform layer and of the launcher: fresh folders, a temporary
// folder that the platform layer reports, and small file tools that work on the host and under
// Wine alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorva {
namespace platform {
class File;
}  // namespace platform
namespace testing {

// A fresh, empty directory under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string Path(const std::string& relative = "") const;

 private:
  std::filesystem::path path_;
};

// Points the temporary folder that the platform reports (TMPDIR on the host, TMP and TEMP on
// Windows) at `folder` for the object's lifetime, and restores the old setting afterwards.
class TempFolderSetting {
 public:
  explicit TempFolderSetting(const std::string& folder);
  ~TempFolderSetting();
  TempFolderSetting(const TempFolderSetting&) = delete;
  TempFolderSetting& operator=(const TempFolderSetting&) = delete;

 private:
  struct Saved {
    std::string name;
    bool present;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// A fresh scratch directory that is also the reported temporary folder. Given a path length,
// the reported folder is a directory inside the scratch directory, named so that its path has
// exactly that many bytes (no trailing separator): paths built on it then reach chosen lengths.
class FreshTempFolder {
 public:
  FreshTempFolder() : FreshTempFolder(0) {}
  explicit FreshTempFolder(size_t pathLength)
      : folder_(MakeFolder(dir_, pathLength)), setting_(folder_.string()) {}
  const std::filesystem::path& path() const { return folder_; }
  std::string Path(const std::string& relative = "") const;
  // The names directly inside the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  // The scratch directory itself for 0, else the padded directory inside it (created). For a
  // length too short for one more level inside the scratch directory, the scratch directory
  // itself: callers that need the length check path().
  static std::filesystem::path MakeFolder(const ScratchDir& dir, size_t pathLength);

  ScratchDir dir_;
  std::filesystem::path folder_;
  TempFolderSetting setting_;
};

// The platform's separator between a directory and a name.
std::string Join(const std::string& directory, const std::string& name);

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// What is left to read from `file`, read to its end through the handle.
std::string ReadAll(platform::File& file);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// Every path below `root`, relative to it with '/' as separator, sorted.
std::vector<std::string> TreeListing(const std::string& root);

// True when the program runs under Wine.
bool RunningUnderWine();
// Makes a symbolic link at `link` to `target` (a file or a directory) as a program of the host
// would: symlink(2) on POSIX, the host's ln under Wine, so that Wine did not make the link
// itself. False where no such link can be made (Windows itself).
bool MakeHostLink(const std::string& target, const std::string& link);
// The host's path for `path`: under Wine the Unix path that Wine maps it to, elsewhere `path`.
std::string HostPath(const std::string& path);
// Starts the host program at the host path `program` with `arguments` (the rest of its command
// line) and does not wait for it: under Wine a host program's handle is signalled at once, so
// what it does is to be waited for. False where there is no host apart from the system (anything
// but Wine).
bool StartHostProgram(const std::string& program, const std::string& arguments);
// Removes such a link as the host would. Under Wine nothing else may: every call reaches what
// the link points to (the scratch directories' own removal included).
bool RemoveHostLink(const std::string& link);

}  // namespace testing
}  // namespace zorva
