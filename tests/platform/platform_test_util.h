// Helpers for the tests of the platform layer and of the launcher: fresh folders, a temporary
// folder that the platform layer reports, and small file tools that work on the host and under
// Wine alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorva {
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

// A fresh scratch directory that is also the reported temporary folder.
class FreshTempFolder {
 public:
  FreshTempFolder() : setting_(dir_.path().string()) {}
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string Path(const std::string& relative = "") const { return dir_.Path(relative); }
  // The names directly inside the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  ScratchDir dir_;
  TempFolderSetting setting_;
};

// The platform's separator between a directory and a name.
std::string Join(const std::string& directory, const std::string& name);

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// Every path below `root`, relative to it with '/' as separator, sorted.
std::vector<std::string> TreeListing(const std::string& root);

}  // namespace testing
}  // namespace zorva
