// Helpers for the reliability tests: packages with real members, the host Setup program in a
// folder of its own beside its package, started as a child process (several at the same
// moment if need be), qpk run with its output kept, and small-file-system mounts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace reliability {

struct PackFile {
  std::string name;  // as stored: a leading backslash, components separated by backslashes
  std::string content;
};

// A well-formed package: directory records, file records, then each file's member, encoded by
// the system's encoder. Files with the same content share one member.
std::string BuildPackage(const std::vector<std::string>& directories,
                         const std::vector<PackFile>& files);

// An installer (a shell script, "Installer.exe" in the package) that copies the tree it was
// started from into $ZORVA_REPORT/tree, writes its own directory to $ZORVA_REPORT/dir and what
// the temporary folder holds to $ZORVA_REPORT/temp, waits $ZORVA_INSTALLER_SLEEP seconds and
// then writes $ZORVA_REPORT/done.
extern const char COPYING_INSTALLER[];

// A folder holding a copy of the host Setup program and its Pack.qpk.
class ProgramFolder {
 public:
  ProgramFolder(const std::string& folder, const std::string& package);
  const std::string& program() const { return program_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string program_;
};

// Starts programs with a chosen environment and working directory. Children started with
// `gate` set wait until Release() before they exec, so that all of them start together.
class Launch {
 public:
  Launch();
  ~Launch();
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  // TMPDIR and ZORVA_REPORT are replaced by the given values (left out when empty).
  pid_t Start(const std::vector<std::string>& argv, const std::string& tmpdir,
              const std::string& report, const std::string& workDir, bool gate = false,
              const std::vector<std::string>& extraEnvironment = {});
  // Lets every gated child go on at once.
  void Release();

 private:
  int gate_[2];
};

// Waits for the child at most `seconds` (then kills it); its wait status, or -1 on a time-out.
int WaitFor(pid_t pid, double seconds);
bool ExitedWithZero(int status);

// Every file and directory below `root`, relative path to content ("<dir>" for directories).
std::map<std::string, std::string> Snapshot(const std::string& root);

// A tmpfs of `bytes` mounted on a fresh directory `path` for the object's lifetime. Mounting
// needs root; ok() is false when the machine does not allow it.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, uint64_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool ok() const { return mounted_; }
  // Makes the mount read-only (the files on it stay as they are).
  bool MakeReadOnly();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  uint64_t bytes_;
  bool mounted_ = false;
};

}  // namespace reliability
}  // namespace zorva
