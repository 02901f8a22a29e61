/*
 * Builds packages in memory, places them beside a copy of the program, runs that program as a
 * child process and reads back the tree it leaves. A gated run has a fixed order: Start each
 * child, Release once, then WaitFor each pid. The children block on a shared pipe until its last
 * write end closes, so closing one descriptor frees them together. Set-up errors in packages,
 * folders and pipes throw, while a refused mount is only recorded, so that a test can skip.
 */
#include "tests/reliability/launcher_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "codec/stream_encoder.h"

extern char** environ;

namespace zorva {
namespace reliability {
namespace fs = std::filesystem;

// "done" is written last, after the sleep, so a test that finds it knows the script reached its
// end. LC_ALL=C fixes the order of the listing, which tests compare as exact text.
const char COPYING_INSTALLER[] = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$ZORVA_REPORT/tree"
cp -R "$here/." "$ZORVA_REPORT/tree/"
echo "$here" > "$ZORVA_REPORT/dir"
LC_ALL=C ls -A "$TMPDIR" > "$ZORVA_REPORT/temp"
sleep "${ZORVA_INSTALLER_SLEEP:-0}"
echo done > "$ZORVA_REPORT/done"
)SH";

namespace {

// Four bytes, lowest first: 1000 (0x3E8) is stored as E8 03 00 00.
void PutNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// The name is stored by length, with no terminator: "\docs" takes 4 + 5 + 4 + 4 = 17 bytes.
void PutRecord(std::string& out, const std::string& name, uint32_t offset, uint32_t size) {
  PutNumber(out, uint32_t(name.size()));
  out += name;
  PutNumber(out, offset);
  PutNumber(out, size);
}

}  // namespace

std::string BuildPackage(const std::vector<std::string>& directories,
                         const std::vector<PackFile>& files) {
  std::string catalogue;
  PutNumber(catalogue, uint32_t(directories.size()));
  for (const std::string& name : directories) PutRecord(catalogue, name, 0, 0);
  PutNumber(catalogue, uint32_t(files.size()));
  std::string data;
  // Offsets count from the start of the data, not of the package, so they can be recorded before
  // the catalogue's length is known.
  std::map<std::string, std::pair<uint32_t, uint32_t>> members;  // content -> offset, size
  for (const PackFile& file : files) {
    auto known = members.find(file.content);
    if (known == members.end()) {
      std::vector<uint8_t> member;
      EncodeResult r = EncodeBuffer(reinterpret_cast<const uint8_t*>(file.content.data()),
                                    file.content.size(), member);
      if (r.status != EncodeStatus::kOk) throw std::runtime_error("encoding failed");
      // The offset is the data's length before this member is appended: after a first member of
      // 100 bytes, the second gets offset 100. The size is the encoded one.
      known =
          members
              .emplace(file.content, std::make_pair(uint32_t(data.size()), uint32_t(member.size())))
              .first;
      data.append(reinterpret_cast<const char*>(member.data()), member.size());
    }
    PutRecord(catalogue, file.name, known->second.first, known->second.second);
  }
  return catalogue + data;
}

ProgramFolder::ProgramFolder(const std::string& folder, const std::string& package)
    : folder_(folder), program_(folder + "/Setup") {
  fs::create_directories(folder_);
  // Throws if the folder already holds a Setup, so each object needs a folder of its own.
  fs::copy_file(ZORVA_SETUP_PROGRAM, program_);
  testing::WriteTextFile(folder_ + "/Pack.qpk", package);
}

Launch::Launch() {
  // Close-on-exec keeps the pipe out of the started programs. A write end left open in one of them
  // would hold the gated children back.
  if (pipe2(gate_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

Launch::~Launch() {
  if (gate_[0] >= 0) close(gate_[0]);
  if (gate_[1] >= 0) close(gate_[1]);
}

namespace {

// The arguments and environment of a child, as execve takes them: this process's environment
// without TMPDIR and ZORVA_REPORT, then TMPDIR and ZORVA_REPORT as given (left out when empty),
// then `extra`. Built before fork, since the child may only exec.
class ExecArguments {
 public:
  ExecArguments(const std::vector<std::string>& argv, const std::string& tmpdir,
                const std::string& report, const std::vector<std::string>& extra)
      : args_(argv) {
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string entry = *v;
      // The "=" in the prefix spares longer names such as TMPDIR_OLD. Dropping the inherited
      // entries first means that the child sees no second value.
      if (entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("ZORVA_REPORT=", 0) == 0) continue;
      environment_.push_back(entry);
    }
    if (!tmpdir.empty()) environment_.push_back("TMPDIR=" + tmpdir);
    if (!report.empty()) environment_.push_back("ZORVA_REPORT=" + report);
    environment_.insert(environment_.end(), extra.begin(), extra.end());
    // Pointers are taken only once the strings are all in place, because a growing vector would
    // move them. execve needs the null at the end of both arrays.
    for (std::string& e : environment_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
    for (std::string& a : args_) argp_.push_back(a.data());
    argp_.push_back(nullptr);
  }
  // A copy's pointers would still aim at the strings of the object it was copied from.
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  // Replaces the calling (child) process; returns only if that fails.
  void Exec() { execve(argp_[0], argp_.data(), envp_.data()); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> environment_;
  std::vector<char*> argp_;
  std::vector<char*> envp_;
};

}  // namespace

pid_t Launch::Start(const std::vector<std::string>& argv, const std::string& tmpdir,
                    const std::string& report, const std::string& workDir, bool gate,
                    const std::vector<std::string>& extraEnvironment) {
  ExecArguments exec(argv, tmpdir, report, extraEnvironment);
  const pid_t pid = fork();
  if (pid == 0) {
    if (gate) {
      // The child inherits a write end too; unless it closes it, its own read would never reach
      // end of file.
      close(gate_[1]);
      char byte;
      // Returns at end of file: when the parent closes its end of the pipe.
      while (read(gate_[0], &byte, 1) > 0) {
      }
    }
    // 126 tells a failed chdir from a failed exec, 127. _exit leaves the parent's exit handlers
    // and buffered output alone in the child.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    exec.Exec();
    _exit(127);
  }
  return pid;
}

void Launch::Release() {
  close(gate_[1]);
  // Keeps the destructor from closing the same number again, which might by then belong to another
  // file.
  gate_[1] = -1;
}

int WaitFor(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // Gives 0 while the child still runs, so the loop can look at the deadline between polls.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  // Waits for the killed child to be gone, so that it leaves no zombie and writes nothing more.
  waitpid(pid, &status, 0);
  return -1;
}

bool ExitedWithZero(int status) {
  // The time-out value is ruled out first, as it is not a wait status the macros could decode.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> snapshot;
  std::error_code error;
  // A missing root gives an empty map, just as an empty directory does; callers that must tell
  // them apart have to check for themselves.
  if (!fs::is_directory(root, error)) return snapshot;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(e.path(), root).generic_string();
    snapshot[relative] = e.is_directory() ? "<dir>" : testing::ReadTextFile(e.path().string());
  }
  return snapshot;
}

SmallFileSystem::SmallFileSystem(const std::string& path, uint64_t bytes)
    : path_(path), bytes_(bytes) {
  fs::create_directories(path_);
  const std::string options = "size=" + std::to_string(bytes_) + ",mode=0755";
  // A failed mount leaves a plain directory at the path, so check ok() before relying on the size
  // limit.
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // Detaching works even while something still uses the mount. It comes before the remove, which
  // takes only an empty directory that is not a mount point.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  std::error_code ignored;
  fs::remove(path_, ignored);
}

bool SmallFileSystem::MakeReadOnly() {
  const std::string options = "size=" + std::to_string(bytes_);
  // Returns false without trying when nothing was mounted.
  return mounted_ &&
         mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
}

}  // namespace reliability
}  // namespace zorva
