// qpk extract: unpacks a package into a folder with the launcher's own code (a staging
// directory in the temporary folder, then tree expansion), and reports what did not make it.
// Everything is done relative to directories that extract opened itself: an entry found in its
// way that it did not make (a link or a file put into DEST while it runs) is a failure, left as
// it stands, never followed. Each file is written under a temporary name in its directory and
// renamed when complete. The staging directory is private (mode 0700) and goes on every way out,
// an interrupting signal included.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "package/compact_catalogue.h"
#include "package/unpack_package.h"
#include "package/unpack_plan.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"
#include "tools/qpk/package_file.h"
#include "tools/qpk/unpacked_size.h"

namespace qpk {
namespace {

// extract's staging directory in the temporary folder: its own name, apart from the launcher's.
constexpr zorva::WorkDirName EXTRACT_STAGING_NAME = {"qpk-extract-", ".tmp"};

#ifndef _WIN32
// The staging directory, removed by the signal handler when extract is interrupted. Only
// async-signal-safe calls are made there: openat, fstat, getdents64, unlinkat, close. The
// directory is reached from its parent by name, and removed only while that name still stands
// for the directory that was made.
namespace interrupted {

constexpr int MAX_DEPTH = 160;  // deeper than any staging tree (a path of 255 bytes)
constexpr size_t LISTING_BLOCK = 2048;

int parent = -1;  // the temporary folder
char name[256];   // the staging directory's name in it
dev_t device = 0;
ino_t inode = 0;
volatile sig_atomic_t armed = 0;
char listings[MAX_DEPTH][LISTING_BLOCK];  // one listing block per level being removed

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Removes everything below the open directory `directory`, never following a link.
void RemoveBelow(int directory, int depth) {
  if (depth >= MAX_DEPTH) return;
  for (;;) {
    const long got = syscall(SYS_getdents64, directory, listings[depth], LISTING_BLOCK);
    if (got <= 0) return;
    bool removedAny = false;
    for (long at = 0; at < got;) {
      const LinuxDirent64* entry = reinterpret_cast<const LinuxDirent64*>(listings[depth] + at);
      at += entry->d_reclen;
      const char* entryName = entry->d_name;
      if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status;
        if (fstatat(directory, entryName, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode)) {
          type = DT_DIR;
        }
      }
      if (type == DT_DIR) {
        const int inner =
            openat(directory, entryName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
          RemoveBelow(inner, depth + 1);
          close(inner);
        }
        if (unlinkat(directory, entryName, AT_REMOVEDIR) == 0) removedAny = true;
      } else if (unlinkat(directory, entryName, 0) == 0) {
        removedAny = true;
      }
    }
    // Entries removed shift what is left: the listing is read again from its start until a
    // whole pass removes nothing more.
    if (!removedAny) return;
    lseek(directory, 0, SEEK_SET);
  }
}

void Remove() {
  if (!armed) return;
  armed = 0;
  const int staging = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (staging < 0) return;
  struct stat status;
  if (fstat(staging, &status) == 0 && status.st_dev == device && status.st_ino == inode) {
    RemoveBelow(staging, 0);
    unlinkat(parent, name, AT_REMOVEDIR);
  }
  close(staging);
}

void Handle(int signalNumber) {
  Remove();
  // Ends as the signal would have ended it.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Block(sigset_t& previous) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : SIGNALS) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, &previous);
}

void Restore(const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void Install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = Handle;
  sigemptyset(&action.sa_mask);
  for (int s : SIGNALS) sigaddset(&action.sa_mask, s);
  for (int s : SIGNALS) sigaction(s, &action, nullptr);
}

// Arms the handler for the staging directory at `path`; called with the signals blocked.
void Arm(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || std::strlen(slash + 1) >= sizeof name) return;
  const std::string folder(path, size_t(slash - path) + (slash == path ? 1 : 0));
  parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  std::strcpy(name, slash + 1);
  struct stat status;
  if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    close(parent);
    parent = -1;
    return;
  }
  device = status.st_dev;
  inode = status.st_ino;
  armed = 1;
}

void Disarm() {
  armed = 0;
  if (parent >= 0) close(parent);
  parent = -1;
}

}  // namespace interrupted
#endif

const char* ExtractStatusText(zorva::ExtractStatus status) {
  switch (status) {
    case zorva::ExtractStatus::kOk:
      return "staged";
    case zorva::ExtractStatus::kCannotCreate:
      return "cannot be staged: its directory was not created, or a directory has its name";
    case zorva::ExtractStatus::kPastEnd:
      return "member reaches past the end of the package; only the bytes that exist were staged";
    case zorva::ExtractStatus::kBadPosition:
      return "member position is 2^31 or more; nothing was staged";
    case zorva::ExtractStatus::kWriteError:
      return "cannot write its staging file";
  }
  return "?";
}

std::string Shown(const char* directory, const char* name) {
  return Printable(directory) + zorva::platform::PATH_SEPARATOR + Printable(name);
}

class ExtractReport : public zorva::UnpackObserver {
 public:
  explicit ExtractReport(const std::string& package) : package_(package) {}

  void StagingDirMade(const char* stagingDir, bool held, uint32_t systemError) override {
    if (stagingDir == nullptr) {
      Problem("no staging directory can be made in the temporary folder");
    } else if (!held) {
      Problem(std::string(stagingDir) +
              ": cannot create the staging directory in the temporary folder: " +
              SystemReason(systemError));
    }
#ifndef _WIN32
    if (held) interrupted::Arm(stagingDir);
    interrupted::Restore(signalsBefore);
#endif
  }
  void CatalogueRead(const zorva::CatalogueResult& result) override {
    if (result.status != zorva::CatalogueStatus::kOk) {
      Problem(DescribeCatalogueError(result) + "; nothing extracted");
    }
  }
  void EntryPassedOver(const zorva::PackEntry& entry, bool isDirectory,
                       zorva::PassOverReason why) override {
    // A record that a later one replaces, or a directory made already, loses nothing.
    if (!zorva::IsFault(why)) {
      Detail("%s: %s", Printable(entry.name).c_str(), PassOverText(why, isDirectory).c_str());
      return;
    }
    // Case twins through the code page's letters: their bytes are what matters.
    const std::string shown = why == zorva::PassOverReason::kCaseTwin ? PrintableBytes(entry.name)
                                                                      : Printable(entry.name);
    Problem(shown + ": " + PassOverText(why, isDirectory) + "; passed over");
  }
  void MemberStaged(const zorva::PackEntry& entry, zorva::ExtractStatus status,
                    uint32_t systemError) override {
    if (status == zorva::ExtractStatus::kOk) return;
    std::string what = ExtractStatusText(status);
    if (systemError != 0 && (status == zorva::ExtractStatus::kWriteError ||
                             status == zorva::ExtractStatus::kCannotCreate)) {
      // The temporary folder full or closed to us: the system says which.
      what = status == zorva::ExtractStatus::kWriteError
                 ? "cannot write its staging file in the temporary folder"
                 : "cannot create its staging file in the temporary folder";
      what += ": " + SystemReason(systemError);
    }
    Problem(Printable(entry.name) + ": " + what);
  }
  void PathPassedOver(const char* directory, const char* name) override {
    ++problems_;
    Fail("%s: path would pass 259 bytes (255 for a directory); passed over",
         Shown(directory, name).c_str());
  }
  void LinkPassedOver(const char* directory, const char* name) override {
    ++problems_;
    Fail(
        "%s: a link, which the unpacking never makes (put there by another program); "
        "passed over",
        Shown(directory, name).c_str());
  }
  void EntryInTheWay(const char* directory, const char* name) override {
    ++problems_;
    Fail(
        "%s: already there, put there by another program while extract ran; left as it stands "
        "and not followed",
        Shown(directory, name).c_str());
  }
  void EntryReplaced(const char* directory, const char* name) override {
    ++problems_;
    Fail(
        "%s: moved away or replaced (by a link or another folder) while extract ran; nothing "
        "was written through what stands there now",
        Shown(directory, name).c_str());
  }
  void CannotCreate(const char* directory, const char* name, uint32_t systemError) override {
    ++problems_;
    Fail("%s: cannot create: %s", Shown(directory, name).c_str(),
         SystemReason(systemError).c_str());
  }
  void FileDecoded(const char* destPath, const zorva::DecodeResult& result,
                   uint32_t systemError) override {
    if (result.status == zorva::DecodeStatus::kOk && systemError == 0) {
      ++files_;
      Detail("%s", destPath);
      return;
    }
    ++problems_;
    const std::string shown = Printable(destPath);
    if (systemError != 0) {
      Fail("%s: cannot write: %s", shown.c_str(), SystemReason(systemError).c_str());
    } else if (result.status == zorva::DecodeStatus::kIoError) {
      Fail("%s: cannot read its staged member", shown.c_str());
    } else if (result.status == zorva::DecodeStatus::kShort) {
      // There is no declared size to tell of: the member ends inside it.
      Fail("%s: %s", shown.c_str(), zorva::DecodeStatusText(result.status));
    } else {
      Fail("%s: %s (%llu bytes decoded of %lu declared)", shown.c_str(),
           zorva::DecodeStatusText(result.status), (unsigned long long)result.bytesProduced,
           (unsigned long)result.declaredSize);
    }
  }

  int problems() const {
    return problems_;
  }
  int files() const {
    return files_;
  }

#ifndef _WIN32
  sigset_t signalsBefore;
#endif

 private:
  void Problem(const std::string& what) {
    ++problems_;
    Fail("%s: %s", package_.c_str(), what.c_str());
  }
  std::string package_;
  int problems_ = 0;
  int files_ = 0;
};

// True when the held directory lists nothing.
bool IsEmpty(zorva::platform::Directory& directory) {
  zorva::platform::DirectoryEntry entry;
  directory.RestartEntries();
  return !directory.NextEntry(entry);
}

}  // namespace

int CommandExtract(int argc, char** argv) {
  Arguments parsed;
  const int status = ParseArguments("extract", argc, argv, {}, parsed);
  if (status >= 0) return status;
  if (parsed.operands.size() != 2) return UsageError("extract", "expected Pack.qpk DEST");
  const std::string& package = parsed.operands[0];
  std::string dest = parsed.operands[1];
  // The launcher's directories carry no trailing separator.
  while (dest.size() > 1 && (dest.back() == '/' || dest.back() == '\\')) dest.pop_back();
  std::error_code error;
  if (std::filesystem::is_directory(package, error)) {
    return Fail("%s: cannot open for reading: %s", package.c_str(),
                CannotReadReason(package).c_str());
  }
  // The launcher unpacks only into a fresh directory of its own, and so does extract: DEST must
  // be missing or an empty directory. Files already there would be replaced without a word, and
  // a link there, or DEST itself as a link, would be followed to wherever it points.
  const std::string shown = Printable(dest);
  const std::filesystem::file_status destStatus = std::filesystem::symlink_status(dest, error);
  if (std::filesystem::is_symlink(destStatus)) {
    return Fail("%s: is a link; extract unpacks only into a missing or empty directory",
                shown.c_str());
  }
  // Nothing is written, DEST not even made, when the package cannot fit.
  const int room = CheckRoomToExtract(package, dest);
  if (room >= 0) return room;
  std::error_code created;
  if (std::filesystem::exists(destStatus)) {
    if (!std::filesystem::is_directory(destStatus)) {
      return Fail("%s: cannot create the directory: something else of that name exists",
                  shown.c_str());
    }
  } else {
    std::filesystem::create_directories(dest, created);
  }
  // From here on DEST is reached through this handle only; a link put in its place meanwhile is
  // never opened, and what it holds must still be nothing.
  zorva::platform::Directory destDir;
  if (!destDir.OpenRoot(dest.c_str())) {
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(dest, error))) {
      return Fail("%s: cannot create the directory: %s", shown.c_str(),
                  created ? created.message().c_str() : "something else of that name exists");
    }
    return Fail("%s: cannot open the directory (a path of at most 255 bytes, no link)",
                shown.c_str());
  }
  if (!IsEmpty(destDir)) {
    return Fail("%s: not empty; extract unpacks only into a missing or empty directory",
                shown.c_str());
  }
  zorva::platform::File packageFile;
  if (!packageFile.OpenToReadHeld(package.c_str())) {
    return Fail("%s: cannot open for reading: %s", package.c_str(),
                CannotReadReason(package).c_str());
  }

  zorva::UnpackOptions options;
  options.stagingName = EXTRACT_STAGING_NAME;
  options.stagingAccess = zorva::platform::DirectoryAccess::kProtected;
  options.expand.destPath = dest.c_str();
  options.expand.refuseExisting = true;
  options.expand.temporaryNames = true;
  ExtractReport report(package);
#ifndef _WIN32
  // The signals wait from before the staging directory is made until the handler knows it, so
  // that no interruption leaves it behind.
  interrupted::Install();
  interrupted::Block(report.signalsBefore);
#endif
  // The catalogue is held compactly (a few bytes over its own), not as the launcher's entries.
  zorva::CompactCatalogue catalogue;
  zorva::UnpackPackageTo(packageFile, destDir, options, &report, &catalogue);
#ifndef _WIN32
  sigset_t beforeDisarm;
  interrupted::Block(beforeDisarm);
  interrupted::Disarm();
  interrupted::Restore(report.signalsBefore);
#endif
  // DEST itself must still be the directory that was filled.
  zorva::platform::Directory again;
  if (!again.OpenRoot(dest.c_str()) || !again.IsSameDirectory(destDir)) {
    return Fail(
        "%s: moved away or replaced (by a link or another folder) while extract ran; "
        "what was extracted is not there",
        shown.c_str());
  }
  if (report.problems() > 0) {
    return Fail("%s: %s; %s extracted into %s", package.c_str(),
                Count(uint64_t(report.problems()), "problem", "problems").c_str(),
                Count(uint64_t(report.files()), "file", "files").c_str(), dest.c_str());
  }
  return 0;
}

}  // namespace qpk
