// qpk try SETUP_FOLDER: runs the bundle's Setup.exe once, as a smoke test, and reports what
// happened: the install folder appeared in a temporary folder of the run's own, the files
// unpacked into it (compared with the package, count and bytes), Installer.exe started and how
// long it ran (closed after --timeout), the folder removed afterwards, the launcher's exit
// status and the whole time. Exit 0 only when the installer started and the folder was removed.
//
// On Linux the setup runs under Wine: in $WINEPREFIX when it is set, else in a prefix of qpk's
// own that is made once; on an Xvfb display of its own when there is no DISPLAY. The launcher
// takes its temporary folder from TEMP, which Wine sets from the prefix's registry, so the
// setup is started from a batch file that sets TEMP and TMP first.
//
// What the launcher does is watched from outside, so that any bundle can be tried as it
// ships: every file of the install folder is hard-linked into a folder of the run's own as
// soon as it appears (inotify), so that its bytes can be compared after the launcher has
// removed the folder; the capture ends when Installer.exe is opened to be started. The
// installer's process is the one whose command line is the install folder's Installer.exe
// (under Wine, /proc shows a program's Windows path). On Windows the setup is run directly,
// the folder is watched through the system's change notifications and its files are taken once
// the installer runs (a file taken is opened, which would keep the launcher from removing it),
// and the installer is the process whose program file is the install folder's Installer.exe
// (found in the system's process list, then waited for and closed through its handle); the
// report is the same.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#endif

#include "package/launcher_seal.h"
#ifdef _WIN32
#include "platform/host_folder_watch.h"
#include "platform/host_process.h"
#endif
#include "platform/setup_files.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/bundle_files.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/host_file.h"
#include "tools/qpk/name_report.h"

namespace qpk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_TIMEOUT_S = 60;
// How long the launcher may take beyond the installer's end to remove its folder and exit, and
// how long it may take to start the installer at all, before the run is given up.
constexpr int LAUNCHER_GRACE_S = 120;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && SameIgnoringCase(text.substr(0, start.size()), start);
}

struct Options {
  std::string dist;
  int timeout = DEFAULT_TIMEOUT_S;
  std::string screenshot;
  bool sealedForAnother = false;  // the launcher's seal is not the package's digest
};

// -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  Arguments parsed;
  const OptionSpec timeout = {"timeout", 0, "a number of seconds"};
  const OptionSpec screenshot = {"screenshot", 0, "a file name", true};
  const int status = ParseArguments("try", argc, argv, {timeout, screenshot}, parsed);
  if (status >= 0) return status;
  if (parsed.operands.size() != 1) return UsageError("try", "expected SETUP_FOLDER");
  options.dist = parsed.operands[0];
  if (const std::string* value = parsed.Value("timeout")) {
    char* end = nullptr;
    const long s = std::strtol(value->c_str(), &end, 10);
    if (end == value->c_str() || *end != 0 || s < 1 || s > 86400) {
      return UsageError("try", "--timeout takes 1 to 86400 seconds, not '%s'", value->c_str());
    }
    options.timeout = int(s);
  }
  if (const std::string* value = parsed.Value("screenshot")) options.screenshot = *value;
  return -1;
}

// What one run saw.
struct Observed {
  bool folderAppeared = false;
  std::string installDirName;   // ZorviInst<n>
  bool installerNamed = false;  // an Installer.exe was seen made at its root
  double folderAppearedAt = 0;
  bool installerStarted = false;
  double installerStartedAt = 0;
  double installerRan = 0;
  bool installerEnded = false;
  bool closedAtTimeout = false;
  bool folderRemoved = false;
  bool launcherEnded = false;
  int launcherStatus = -1;
  double total = 0;
  bool screenshotTaken = false;
  std::string screenshotProblem;
  std::vector<std::string> leftInTemp;
};

// Lists what is left in the run's temporary folder.
std::vector<std::string> Leftovers(const fs::path& temp) {
  std::vector<std::string> left;
  std::error_code error;
  for (fs::recursive_directory_iterator it(temp, error), end; !error && it != end;
       it.increment(error)) {
    left.push_back(fs::relative(it->path(), temp, error).generic_string());
  }
  std::sort(left.begin(), left.end());
  return left;
}

// Compares the captured install folder with the package: verify --against, quietly, and the
// captured folder's count and bytes. True when they are the same.
bool CompareWithPackage(const fs::path& package, const fs::path& captured, std::string& summary) {
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(captured, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) {
      ++files;
      bytes += it->file_size(error);
    }
  }
  summary = Count(files, "file", "files") + " of " + std::to_string(bytes) + " bytes";
  std::vector<std::string> args = {package.string(), "--against", captured.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const Verbosity before = CurrentVerbosity();
  SetVerbosity(Verbosity::kQuiet);
  const int status = CommandVerify(int(argv.size()), argv.data());
  SetVerbosity(before);
  return status == 0;
}

// Hard-links every file that appears below the install folder into a folder of the run's own,
// as soon as it appears, on a thread of its own so that nothing else delays it: the launcher
// may remove a file a millisecond after it made it (when there is no installer to start). On
// Linux inotify reports every new entry, and Installer.exe being opened after it was written
// (the launcher starting it) ends the capture. On Windows the system's change notifications
// report every new entry, and nothing of the capture's own holds a folder open that the launcher
// may be removing; elsewhere the folder is listed every few milliseconds.
class InstallFolderCapture {
 public:
  InstallFolderCapture(const fs::path& temp, const fs::path& captured)
      : temp_(temp), captured_(captured) {
#ifdef __linux__
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) Watch(temp_, "");
#endif
#ifdef _WIN32
    watching_ = watch_.Open(temp_.string().c_str());
#endif
    thread_ = std::thread([this] { Run(); });
  }
  ~InstallFolderCapture() {
    Stop();
#ifdef __linux__
    if (fd_ >= 0) close(fd_);
#endif
  }
  InstallFolderCapture(const InstallFolderCapture&) = delete;
  InstallFolderCapture& operator=(const InstallFolderCapture&) = delete;

  // Ends the capture, taking what is still there first.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
#ifdef _WIN32
    watch_.Close();
#endif
  }
  // The install folder's name (ZorviInst<n>), or "" before it appeared.
  std::string installDirName() const {
    std::lock_guard<std::mutex> hold(lock_);
    return installDir_;
  }
  // Files whose names were seen but that were gone before they could be taken.
  size_t missed() const {
    return missed_;
  }
  // Whether an Installer.exe was made at the install folder's root, as far as it was seen.
  bool installerNamed() const {
    return installerNamed_;
  }

 private:
  void Run() {
    while (!stop_) {
#ifdef __linux__
      if (fd_ >= 0) {
        pollfd events = {fd_, POLLIN, 0};
        poll(&events, 1, 20);
        Drain();
        continue;
      }
#endif
#ifdef _WIN32
      if (watching_) {
        if (watch_.Wait(20, &Made, this) == Waited::kLost) Sweep();
        continue;
      }
#endif
      Sweep();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#ifdef __linux__
    if (fd_ >= 0) Drain();
#endif
#ifdef _WIN32
    // What was made last may be told a moment after the launcher ended.
    while (watching_ && watch_.Wait(FINAL_NOTICE_MS, &Made, this) == Waited::kMade) {
    }
#endif
    Sweep();
    for (const std::string& name : named_) {
      const bool folder = name.back() == '/' || named_.count(name + "/") != 0;
      if (!folder && taken_.count(name) == 0) ++missed_;
    }
  }

#ifdef __linux__
  void Drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        auto where = watches_.find(e->wd);
        if (where == watches_.end() || e->len == 0) continue;
        const std::string name = e->name;
        const std::string relative = where->second.empty() ? name : where->second + "/" + name;
        Handle(relative, (e->mask & IN_ISDIR) != 0, e->mask);
      }
    }
  }
#endif

  // Takes, by listing, whatever was not reported (a folder made before its watch, or every
  // entry where there is no inotify).
  void Sweep() {
    std::error_code error;
    if (installDir_.empty()) {
      for (const fs::directory_entry& entry : fs::directory_iterator(temp_, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(error) &&
            StartsWithIgnoringCase(name, zorva::INSTALL_DIR_NAME.prefix)) {
          Found(name);
          break;
        }
      }
      if (installDir_.empty()) return;
    }
    const fs::path root = temp_ / installDir_;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      const std::string relative =
          installDir_ + "/" + fs::relative(it->path(), root, error).generic_string();
      Take(relative, it->is_directory(error), false);
    }
  }

  void Found(const std::string& name) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      installDir_ = name;
    }
    Take(name, true, false);
  }

  void Watch(const fs::path& dir, const std::string& relative) {
#ifdef __linux__
    if (fd_ < 0) return;
    const int wd = inotify_add_watch(
        fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_OPEN | IN_ONLYDIR);
    if (wd >= 0) watches_[wd] = relative;
#else
    (void)dir;
    (void)relative;
#endif
  }

#ifdef _WIN32
  // An entry made below the temporary folder, as the change notifications name it.
  static void Made(void* context, const char* name) {
    InstallFolderCapture& capture = *static_cast<InstallFolderCapture*>(context);
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const size_t slash = relative.find('/');
    const std::string top = relative.substr(0, slash);
    if (slash == std::string::npos) {
      if (capture.installDir_.empty() &&
          StartsWithIgnoringCase(top, zorva::INSTALL_DIR_NAME.prefix)) {
        capture.Found(top);
      }
      return;
    }
    if (top != capture.installDir_) return;
    // Only named now: taking a file opens it, which would keep the launcher from removing it
    // and its folder at once when it has no installer to start. What is there when the
    // installer starts is taken then; what went before is missed.
    // Not even looked at (the C runtime's stat lists the folder that holds it): a name is a
    // folder's when names below it come.
    capture.named_.insert(relative);
    capture.named_.insert(relative.substr(0, relative.rfind('/')) + "/");
    if (SameIgnoringCase(relative.substr(slash + 1), zorva::INSTALLER_FILE_NAME)) {
      capture.installerNamed_ = true;
    }
  }
#endif

#ifdef __linux__
  void Handle(const std::string& relative, bool directory, uint32_t mask) {
    const size_t slash = relative.find('/');
    const std::string top = relative.substr(0, slash);
    if (slash == std::string::npos) {
      // An entry of the temporary folder: the install folder, or the staging folder (passed by).
      if (directory && installDir_.empty() &&
          StartsWithIgnoringCase(top, zorva::INSTALL_DIR_NAME.prefix)) {
        Found(top);
      }
      return;
    }
    if (top != installDir_) return;
    const bool installer = relative.find('/', slash + 1) == std::string::npos &&
                           SameIgnoringCase(relative.substr(slash + 1), zorva::INSTALLER_FILE_NAME);
    if (installer && (mask & IN_CLOSE_WRITE) != 0) installerWritten_ = true;
    if (installer && (mask & IN_OPEN) != 0 && installerWritten_) installerOpened_ = true;
    if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) Take(relative, directory, true);
  }
#endif

  // Mirrors a directory, or hard-links a file, of the install folder into the capture.
  void Take(const std::string& relative, bool directory, bool reported) {
    if (installerOpened_ || taken_.count(relative) != 0) return;
    std::error_code error;
    const fs::path from = temp_ / relative;
    const fs::path to = captured_ / relative;
    if (directory) {
      taken_.insert(relative);
      fs::create_directories(to, error);
      Watch(from, relative);
      // What was made in it before the watch (the change notifications watch it already).
      if (watching_) return;
      for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
        Take(relative + "/" + entry.path().filename().string(), entry.is_directory(error), false);
      }
      return;
    }
    fs::create_directories(to.parent_path(), error);
    fs::create_hard_link(from, to, error);
    if (!error) {
      taken_.insert(relative);
    } else if (reported && !fs::exists(from, error)) {
      taken_.insert(relative);
      ++missed_;
    }
  }

  fs::path temp_;
  fs::path captured_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;             // installDir_, which the caller reads
  std::map<int, std::string> watches_;  // watch -> its folder, relative to the temporary folder
  std::set<std::string> taken_;
  std::set<std::string> named_;  // entries only named so far, and each one's folder with a '/'

  bool installerNamed_ = false;
  std::string installDir_;
  std::atomic<size_t> missed_{0};
  bool installerWritten_ = false;
  bool installerOpened_ = false;
  bool watching_ = false;  // the change notifications report every entry
#ifdef _WIN32
  using Waited = zorva::platform::FolderWatch::Waited;
  // How long the last changes are waited for once the capture is to end.
  static constexpr uint32_t FINAL_NOTICE_MS = 50;
  zorva::platform::FolderWatch watch_;
#endif
};

// Says how the files taken from the install folder compare with the package; false when they
// differ. Files that went before they could be taken leave the comparison open.
bool ReportUnpacked(const fs::path& dist, const fs::path& captured, size_t missed) {
  if (missed > 0) {
    Say("  unpacked into it: not compared, %s went before they could be taken (the launcher "
        "removes its folder at once when it has no installer to start)",
        Count(missed, "file", "files").c_str());
    return true;
  }
  std::string summary;
  const bool same = CompareWithPackage(dist / zorva::PACKAGE_FILE_NAME, captured, summary);
  Say("  unpacked into it: %s, %s", summary.c_str(),
      same ? "the same as the package" : "NOT the same as the package (above)");
  return same;
}

// Says what one run saw, removes the run's own folder, and gives the command's exit status: 0
// only when the installer started and the install folder was removed.
int ReportRun(const Options& options, const fs::path& dist, const Observed& seen,
              const fs::path& captured, size_t missed, const fs::path& work) {
  std::error_code error;
  bool ok = true;
  if (seen.folderAppeared) {
    Say("  the install folder %s appeared after %.2f s", seen.installDirName.c_str(),
        seen.folderAppearedAt);
    if (options.sealedForAnother) {
      Say("  nothing unpacked into it: Setup.exe is sealed for another package than Pack.qpk");
      ok = false;
    } else {
      ok = ReportUnpacked(dist, captured / seen.installDirName, missed) && ok;
    }
  } else {
    Say("  no install folder appeared in TEMP");
    ok = false;
  }
  if (seen.installerStarted) {
    Say("  %s started after %.2f s and ran %.2f s%s", zorva::INSTALLER_FILE_NAME,
        seen.installerStartedAt, seen.installerRan,
        seen.closedAtTimeout
            ? (" (closed after --timeout " + std::to_string(options.timeout) + " s)").c_str()
            : "");
  } else {
    // Whether the launcher had one to start: Installer.exe at the root, in any letter case.
    bool unpacked = seen.installerNamed;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(captured / seen.installDirName, error)) {
      unpacked = unpacked ||
                 SameIgnoringCase(entry.path().filename().string(), zorva::INSTALLER_FILE_NAME);
    }
    Say("  %s did not start%s", zorva::INSTALLER_FILE_NAME,
        !seen.folderAppeared || unpacked || options.sealedForAnother
            ? ""
            : " (the package holds none at its root)");
    ok = false;
  }
  if (!options.screenshot.empty()) {
    if (seen.screenshotTaken) {
      Say("  the display while the installer ran: %s", options.screenshot.c_str());
    } else {
      Say("  no screenshot: %s", seen.installerStarted && seen.screenshotProblem.empty()
                                     ? "the installer ended first"
                                 : seen.screenshotProblem.empty() ? "no installer ran"
                                                                  : seen.screenshotProblem.c_str());
    }
  }
  if (seen.folderAppeared) {
    Say("  the install folder was %s", seen.folderRemoved ? "removed" : "NOT removed");
    ok = ok && seen.folderRemoved;
  }
  if (!seen.leftInTemp.empty()) {
    std::string left;
    for (size_t i = 0; i < seen.leftInTemp.size() && i < 5; ++i) {
      left += (i ? ", " : "") + seen.leftInTemp[i];
    }
    if (seen.leftInTemp.size() > 5) left += ", ...";
    Say("  left in TEMP: %s", left.c_str());
  }
  if (seen.launcherEnded) {
    Say("  Setup.exe exited with status %d after %.2f s", seen.launcherStatus, seen.total);
  } else {
    Say("  Setup.exe did not end; stopped after %.2f s", seen.total);
    ok = false;
  }
  fs::remove_all(work, error);
  if (!ok) {
    return Fail("try: %s: the setup did not run as it should", Printable(options.dist).c_str());
  }
  return 0;
}

// Ends the capture once the run is over, notes what its end shows (the times, whether the install
// folder is gone, what is left in the run's TEMP) and reports the run.
int EndRun(const Options& options, const fs::path& dist, InstallFolderCapture& capture,
           Clock::time_point start, Clock::time_point installerStart,
           Clock::time_point installerEnd, const fs::path& work, Observed& seen) {
  std::error_code error;
  const fs::path temp = work / "temp";
  capture.Stop();
  const Clock::time_point end = Clock::now();
  seen.total = Seconds(end - start);
  if (seen.installerStarted) {
    seen.installerRan = Seconds((seen.installerEnded ? installerEnd : end) - installerStart);
  }
  seen.folderRemoved = seen.folderAppeared && !fs::exists(temp / seen.installDirName, error);
  seen.leftInTemp = Leftovers(temp);
  seen.installerNamed = capture.installerNamed();
  return ReportRun(options, dist, seen, work / "unpacked", capture.missed(), work);
}

#ifndef _WIN32

// A program's full path when it is on PATH, else "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A Unix path as Wine's Z: drive shows it.
std::string WinePath(const fs::path& path) {
  std::string p = fs::absolute(path).lexically_normal().string();
  std::replace(p.begin(), p.end(), '/', '\\');
  return "Z:" + p;
}

// Starts a program with extra environment variables; its output goes to `log`. The process id,
// or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const fs::path& log, bool ownGroup) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (ownGroup) setpgid(0, 0);
  for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int in = open("/dev/null", O_RDONLY);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  if (in >= 0) dup2(in, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Runs a program to its end; its exit status, or -1.
int RunToEnd(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const fs::path& log) {
  const pid_t pid = Spawn(args, env, log, false);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Xvfb display of the run's own, started with -displayfd so that the server picks a free
// number itself. Stopped when the object goes.
class OwnDisplay {
 public:
  ~OwnDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(const std::string& xvfb, const fs::path& log, std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      const std::string fd = std::to_string(fds[1]);
      execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    std::string number;
    char c;
    pollfd wait = {fds[0], POLLIN, 0};
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && poll(&wait, 1, 1000) >= 0) {
      const ssize_t got = read(fds[0], &c, 1);
      if (got <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    display = ":" + number;
    return true;
  }

 private:
  pid_t pid_ = -1;
};

// The process whose first argument is `program` (under Wine, a Windows program's path), or -1.
pid_t FindProcess(const std::string& program) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    if (SameIgnoringCase(first, program)) {
      found = pid_t(std::atoi(entry->d_name));
      break;
    }
  }
  closedir(proc);
  return found;
}

// The Wine prefix to run in, made once when it is qpk's own. "" with a message when it cannot
// be had.
std::string PreparePrefix(const std::string& wineboot, const std::string& wineserver,
                          const fs::path& log, std::map<std::string, std::string>& env) {
  std::string prefix;
  bool own = false;
  if (const char* given = std::getenv("WINEPREFIX"); given != nullptr && *given != '\0') {
    prefix = given;
  } else {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = cache != nullptr && *cache != '\0' ? fs::path(cache)
                    : home != nullptr                  ? fs::path(home) / ".cache"
                                                       : fs::temp_directory_path();
    prefix = (base / "zorva-setup" / "try-wineprefix").string();
    own = true;
  }
  env["WINEPREFIX"] = prefix;
  if (own) env["WINEARCH"] = "win32";
  if (fs::exists(fs::path(prefix) / "system.reg")) return prefix;
  std::error_code error;
  fs::create_directories(fs::path(prefix).parent_path(), error);
  Say("qpk try: making the Wine prefix %s (once; it takes a little while)", prefix.c_str());
  // One qpk at a time makes it.
  const std::string lockPath = prefix + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) lockf(lock, F_LOCK, 0);
  if (!fs::exists(fs::path(prefix) / "system.reg")) {
    RunToEnd({wineboot, "--init"}, env, log);
    RunToEnd({wineserver, "--wait"}, env, log);
  }
  if (lock >= 0) close(lock);
  if (!fs::exists(fs::path(prefix) / "system.reg")) {
    Fail("try: could not make the Wine prefix %s (see %s)", prefix.c_str(), log.c_str());
    return "";
  }
  return prefix;
}

int TryUnderWine(const Options& options, const fs::path& dist) {
  const std::string wine = FindProgram("wine");
  const std::string wineboot = FindProgram("wineboot");
  const std::string wineserver = FindProgram("wineserver");
  if (wine.empty() || wineboot.empty() || wineserver.empty()) {
    return Fail(
        "try: Wine is not installed (no wine, wineboot or wineserver on PATH); on Debian: "
        "dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32:i386");
  }
  const char* display = std::getenv("DISPLAY");
  const bool needDisplay = display == nullptr || *display == '\0';
  const std::string xvfb = needDisplay ? FindProgram("Xvfb") : "";
  if (needDisplay && xvfb.empty()) {
    return Fail(
        "try: no DISPLAY, and Xvfb is not installed to make one; on Debian: apt-get "
        "install xvfb");
  }
  const std::string import = options.screenshot.empty() ? "" : FindProgram("import");
  if (!options.screenshot.empty() && import.empty()) {
    return Fail(
        "try: --screenshot needs ImageMagick's import; on Debian: apt-get install "
        "imagemagick");
  }

  // The run's own folders: the temporary folder, the capture of the install folder, logs.
  std::string workTemplate = (fs::temp_directory_path() / "qpk-try-XXXXXX").string();
  if (mkdtemp(workTemplate.data()) == nullptr) {
    return Fail("try: cannot make a folder in %s: %s", fs::temp_directory_path().c_str(),
                std::strerror(errno));
  }
  const fs::path work = workTemplate;
  const fs::path temp = work / "temp";
  const fs::path captured = work / "unpacked";
  const fs::path log = work / "wine.log";
  std::error_code error;
  fs::create_directories(temp, error);
  fs::create_directories(captured, error);

  std::map<std::string, std::string> env = {{"WINEDEBUG", "-all"},
                                            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  const std::string prefix = PreparePrefix(wineboot, wineserver, log, env);
  if (prefix.empty()) return EXIT_FAILED;
  OwnDisplay ownDisplay;
  std::string shownDisplay = needDisplay ? "" : display;
  if (needDisplay) {
    if (!ownDisplay.Start(xvfb, work / "xvfb.log", shownDisplay)) {
      return Fail("try: Xvfb did not start (see %s)", (work / "xvfb.log").c_str());
    }
    env["DISPLAY"] = shownDisplay;
  }

  // TEMP and TMP come from the prefix's registry under Wine; a batch file sets them for the
  // setup alone, and passes its exit status on.
  const std::string tempWin = WinePath(temp);
  const fs::path batch = work / "run.bat";
  {
    auto escaped = [](std::string s) {
      std::string out;
      for (char c : s) out += c == '%' ? std::string("%%") : std::string(1, c);
      return out;
    };
    std::ofstream out(batch, std::ios::binary);
    out << "@set \"TEMP=" << escaped(tempWin) << "\"\r\n"
        << "@set \"TMP=" << escaped(tempWin) << "\"\r\n"
        << "@\"" << escaped(WinePath(dist / LAUNCHER_NAME)) << "\"\r\n"
        << "@exit %ERRORLEVEL%\r\n";
  }
  Say("qpk try: %s under Wine (prefix %s, display %s%s), TEMP %s",
      Printable((dist / LAUNCHER_NAME).string()).c_str(), prefix.c_str(), shownDisplay.c_str(),
      needDisplay ? ", Xvfb of its own" : "", temp.c_str());

  Observed seen;
  InstallFolderCapture capture(temp, captured);
  const Clock::time_point start = Clock::now();
  const pid_t launcher = Spawn({wine, "cmd", "/c", WinePath(batch)}, env, log, true);
  if (launcher < 0) return Fail("try: cannot start wine: %s", std::strerror(errno));

  pid_t installer = -1;
  Clock::time_point installerStart;
  Clock::time_point installerEnd;
  const double screenshotAfter = std::min(1.0, options.timeout / 2.0);
  while (!seen.launcherEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Clock::time_point now = Clock::now();
    if (!seen.folderAppeared && !capture.installDirName().empty()) {
      seen.folderAppeared = true;
      seen.installDirName = capture.installDirName();
      seen.folderAppearedAt = Seconds(now - start);
    }
    if (seen.folderAppeared && !seen.installerStarted) {
      installer =
          FindProcess(tempWin + "\\" + seen.installDirName + "\\" + zorva::INSTALLER_FILE_NAME);
      if (installer > 0) {
        seen.installerStarted = true;
        installerStart = now;
        seen.installerStartedAt = Seconds(now - start);
      }
    }
    if (seen.installerStarted && !seen.installerEnded) {
      const bool running = kill(installer, 0) == 0 || errno != ESRCH;
      if (!running) {
        seen.installerEnded = true;
        installerEnd = now;
      } else if (now - installerStart >= std::chrono::seconds(options.timeout)) {
        kill(installer, SIGKILL);  // as TerminateProcess: the launcher's wait then ends
        seen.closedAtTimeout = true;
      } else if (!options.screenshot.empty() && !seen.screenshotTaken &&
                 Seconds(now - installerStart) >= screenshotAfter) {
        seen.screenshotTaken =
            RunToEnd({import, "-display", shownDisplay, "-window", "root", options.screenshot}, env,
                     work / "import.log") == 0;
        if (!seen.screenshotTaken) seen.screenshotProblem = "import failed";
      }
    }
    int status = 0;
    if (waitpid(launcher, &status, WNOHANG) == launcher) {
      seen.launcherEnded = true;
      seen.launcherStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // A launcher that runs on long after its installer ended (or never starts it) is given up.
    const Clock::duration limit = seen.installerEnded ? (now - installerEnd)
                                  : seen.installerStarted
                                      ? std::chrono::seconds(0)
                                      : (now - start) - std::chrono::seconds(options.timeout);
    if (limit > std::chrono::seconds(LAUNCHER_GRACE_S)) {
      kill(-launcher, SIGKILL);
      waitpid(launcher, nullptr, 0);
      break;
    }
  }
  return EndRun(options, dist, capture, start, installerStart, installerEnd, work, seen);
}

#else  // _WIN32

// How often the process list is looked through for the installer, from the start until the
// installer is found or the launcher ends (the system tells of no process being started).
constexpr uint32_t INSTALLER_LOOK_MS = 10;

uint32_t MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return left.count() <= 0 ? 0 : uint32_t(left.count()) + 1;
}

// On Windows the setup runs directly, with TEMP and TMP of the run's own; the install folder is
// watched through change notifications, its files hard-linked once the installer runs, and the
// installer is the process whose program file is the install folder's Installer.exe, waited for
// on its handle.
int TryDirectly(const Options& options, const fs::path& dist) {
  std::error_code error;
  const fs::path work = fs::temp_directory_path() /
                        ("qpk-try-" + std::to_string(_getpid()) + "-" +
                         std::to_string(Clock::now().time_since_epoch().count() % 1000000));
  const fs::path temp = work / "temp";
  const fs::path captured = work / "unpacked";
  fs::create_directories(temp, error);
  fs::create_directories(captured, error);
  const std::string tempText = temp.string() + "\\";
  _putenv_s("TEMP", tempText.c_str());
  _putenv_s("TMP", tempText.c_str());
  const std::string program = (dist / LAUNCHER_NAME).string();
  Say("qpk try: %s, TEMP %s", Printable(program).c_str(), temp.string().c_str());

  Observed seen;
  if (!options.screenshot.empty()) seen.screenshotProblem = "not taken on Windows";
  InstallFolderCapture capture(temp, captured);
  zorva::platform::WatchedProcess launcher;
  zorva::platform::WatchedProcess installer;
  uint32_t why = 0;
  const Clock::time_point start = Clock::now();
  if (!launcher.Start(program.c_str(), why)) {
    capture.Stop();
    fs::remove_all(work, error);
    return Fail("try: cannot start %s: %s", Printable(program).c_str(), SystemReason(why).c_str());
  }
  std::string installerPath;
  Clock::time_point installerStart;
  Clock::time_point installerEnd;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!seen.folderAppeared && !capture.installDirName().empty()) {
      seen.folderAppeared = true;
      seen.installDirName = capture.installDirName();
      seen.folderAppearedAt = Seconds(now - start);
      installerPath =
          (temp / seen.installDirName / zorva::INSTALLER_FILE_NAME).make_preferred().string();
    }
    if (seen.folderAppeared && !seen.installerStarted && installer.Find(installerPath.c_str())) {
      seen.installerStarted = true;
      installerStart = now;
      seen.installerStartedAt = Seconds(now - start);
      // Everything is unpacked once the installer runs. The capture's listing holds a folder
      // open while it reads it, which would keep the launcher from removing it afterwards.
      capture.Stop();
    }
    if (seen.installerStarted && !seen.installerEnded) {
      // The launcher waits for its installer: until that ends, there is nothing else to watch.
      const Clock::time_point deadline = installerStart + std::chrono::seconds(options.timeout);
      const uint32_t wait =
          seen.closedAtTimeout ? uint32_t(LAUNCHER_GRACE_S) * 1000 : MillisecondsUntil(deadline);
      if (installer.WaitForEnd(wait)) {
        seen.installerEnded = true;
        installerEnd = Clock::now();
      } else if (!seen.closedAtTimeout) {
        installer.End();  // the launcher's wait then ends
        seen.closedAtTimeout = true;
      } else {
        break;  // ended, and still there after the grace: the launcher is given up with it
      }
      continue;
    }
    // Until the installer is found the process list is looked through again and again; once it
    // has ended, the launcher has a grace to remove its folder and exit.
    const Clock::time_point giveUp =
        seen.installerEnded ? installerEnd + std::chrono::seconds(LAUNCHER_GRACE_S)
                            : start + std::chrono::seconds(options.timeout + LAUNCHER_GRACE_S);
    if (launcher.WaitForEnd(seen.installerEnded
                                ? MillisecondsUntil(giveUp)
                                : std::min(INSTALLER_LOOK_MS, MillisecondsUntil(giveUp)))) {
      uint32_t code = 0;
      seen.launcherEnded = true;
      seen.launcherStatus = launcher.ExitCode(code) ? int(code) : -1;
      break;
    }
    if (Clock::now() >= giveUp) break;
  }
  if (!seen.launcherEnded) {
    launcher.End();
    launcher.WaitForEnd(uint32_t(LAUNCHER_GRACE_S) * 1000);
  }
  return EndRun(options, dist, capture, start, installerStart, installerEnd, work, seen);
}

#endif

}  // namespace

int CommandTry(int argc, char** argv) {
  Options options;
  const int status = ParseOptions(argc, argv, options);
  if (status >= 0) return status;
  std::error_code error;
  const fs::path dist = fs::absolute(options.dist, error);
  if (!fs::is_directory(dist, error)) {
    return Fail("%s: %s", options.dist.c_str(), NotAFolderReason(options.dist).c_str());
  }
  if (!fs::is_regular_file(dist / LAUNCHER_NAME, error)) {
    return Fail("%s: no %s in the setup folder", options.dist.c_str(), LAUNCHER_NAME);
  }
  // A sealed launcher unpacks nothing of another package: said as such, not as files missing.
  std::vector<uint8_t> program;
  ReadWholeFile(dist / LAUNCHER_NAME, program);
  size_t slot = 0;
  std::string why;
  Digest package;
  if (FindSealDigest(program, slot, why) && zorva::IsSealDigest(&program[slot]) &&
      HashFile((dist / zorva::PACKAGE_FILE_NAME).string(), package, why)) {
    options.sealedForAnother = !std::equal(package.bytes, package.bytes + zorva::SHA256_SIZE,
                                           program.begin() + long(slot));
  }
#ifdef _WIN32
  return TryDirectly(options, dist);
#else
  return TryUnderWine(options, dist);
#endif
}

}  // namespace qpk
