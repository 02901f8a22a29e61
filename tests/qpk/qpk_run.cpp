#include "tests/qpk/qpk_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace testing {
namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// In a child about to run a program: drops the capabilities that pass over file permissions, so
// that they stay dropped in what it runs. False when they cannot be dropped.
bool DropPermissionOverride() {
  if (geteuid() != 0) return true;  // permissions apply already
  return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

// Runs the shell command, in a child without the permission override when `unprivileged`; its
// exit status, or -1.
int RunShell(const std::string& command, bool unprivileged) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (unprivileged && !DropPermissionOverride()) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

QpkRun Run(const std::vector<std::string>& args, const std::string& tempFolder,
           const std::string& stdoutPath, bool unprivileged) {
  ScratchDir capture;
  std::string command;
  if (!tempFolder.empty()) command += "TMPDIR=" + Quote(tempFolder) + " ";
  command += Quote(QPK_PATH);
  for (const std::string& a : args) command += " " + Quote(a);
  const std::string out = stdoutPath.empty() ? capture.Path("out") : stdoutPath;
  command += " >" + Quote(out) + " 2>" + Quote(capture.Path("err"));
  QpkRun run;
  run.status = RunShell(command, unprivileged);
  if (stdoutPath.empty()) run.out = ReadTextFile(capture.Path("out"));
  run.err = ReadTextFile(capture.Path("err"));
  return run;
}

}  // namespace

QpkRun RunQpk(const std::vector<std::string>& args, const std::string& tempFolder) {
  return Run(args, tempFolder, "", false);
}

QpkRun RunQpkWritingTo(const std::string& stdoutPath, const std::vector<std::string>& args) {
  return Run(args, "", stdoutPath, false);
}

QpkRun RunQpkUnprivileged(const std::vector<std::string>& args) {
  return Run(args, "", "", true);
}

bool PermissionsStopUnprivilegedRuns() {
  ScratchDir dir;
  WriteTextFile(dir.Path("locked"), "locked");
  chmod(dir.Path("locked").c_str(), 0);
  // The child's open of the locked file must fail as anyone's would.
  const std::string command = "exec 2>/dev/null 3<" + Quote(dir.Path("locked"));
  return RunShell(command, true) != 0;
}

bool SameTree(const std::string& a, const std::string& b, std::string* difference) {
  const std::vector<std::string> la = TreeListing(a);
  const std::vector<std::string> lb = TreeListing(b);
  if (la != lb) {
    *difference = "the listings differ";
    return false;
  }
  for (const std::string& relative : la) {
    const fs::path pa = fs::path(a) / relative;
    const fs::path pb = fs::path(b) / relative;
    if (fs::is_directory(pa) != fs::is_directory(pb)) {
      *difference = relative + ": kinds differ";
      return false;
    }
    if (!fs::is_directory(pa) && ReadTextFile(pa.string()) != ReadTextFile(pb.string())) {
      *difference = relative + ": contents differ";
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> SmallWindowsProgram() {
  std::vector<uint8_t> b(0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = 0x80;  // where the PE header is
  b[0x80] = 'P';
  b[0x81] = 'E';
  b[0x84] = 0x4C;  // i386
  b[0x85] = 0x01;
  b[0x96] = 0x02;  // an executable image
  return b;
}

}  // namespace testing
}  // namespace zorva
