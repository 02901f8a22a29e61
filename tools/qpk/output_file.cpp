#include "tools/qpk/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "tools/qpk/commands.h"

namespace qpk {
namespace {

namespace fs = std::filesystem;

// The temporary files being written, for the cleanup when qpk is interrupted. Slots are taken
// and given back by the thread that makes the outputs; the handlers only read them.
constexpr int MAX_PENDING = 16;
constexpr size_t MAX_PENDING_PATH = 4096;
struct PendingOutput {
  std::atomic<bool> used{false};
  char path[MAX_PENDING_PATH];
};
PendingOutput pending[MAX_PENDING];

// The longest part of the target's name kept in the temporary file's name, so that the latter
// stays within the 255 bytes a file name may have.
constexpr size_t MAX_NAME_PART = 200;

void RemovePendingOutputs() {
  for (PendingOutput& p : pending) {
    if (!p.used.load(std::memory_order_acquire)) continue;
    zorva::platform::RemoveFile(p.path);
  }
}

extern "C" void OnInterrupt(int signal) {
  RemovePendingOutputs();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

[[noreturn]] void OnTerminate() {
  RemovePendingOutputs();
  std::abort();
}

int TakeSlot(const std::string& path) {
  if (path.size() >= MAX_PENDING_PATH) return -1;
  for (int i = 0; i < MAX_PENDING; ++i) {
    if (pending[i].used.load(std::memory_order_relaxed)) continue;
    std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
    pending[i].used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void GiveBackSlot(int slot) {
  if (slot >= 0) pending[slot].used.store(false, std::memory_order_release);
}

#ifndef _WIN32
mode_t newFileMode = 0644;  // 0666 less the umask, read at start

// Holds SIGINT, SIGTERM and SIGHUP back while a temporary file is made and recorded, so that
// an interruption cannot fall between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};
#endif

// Creates a new file at `pattern` + a unique ending; returns its descriptor, or -1 with errno.
int CreateUnique(std::string& path, const std::string& pattern) {
#ifdef _WIN32
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = pattern + std::to_string(_getpid()) + "-" + std::to_string(counter++) + ".tmp";
    // Shared for deletion, so that the cleanup of an interrupted qpk, which runs on a thread of
    // its own, can remove the file while it is still open.
    const int fd = zorva::platform::CreateNewFile(path.c_str());
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
#else
  path = pattern + "XXXXXX";
  return mkstemp(path.data());
#endif
}

}  // namespace

void InstallOutputCleanup() {
#ifndef _WIN32
  const mode_t mask = umask(0);
  umask(mask);
  newFileMode = 0666 & ~mask;
#endif
  int signals[] = {SIGINT, SIGTERM,
#ifdef SIGHUP
                   SIGHUP
#endif
  };
  for (int s : signals) {
    // A signal that qpk was started to ignore (nohup) stays ignored.
    if (std::signal(s, OnInterrupt) == SIG_IGN) std::signal(s, SIG_IGN);
  }
  std::set_terminate(OnTerminate);
}

OutputFile::~OutputFile() {
  Discard();
}

bool OutputFile::Create(const std::string& target) {
  std::error_code error;
  target_ = target;
  if (fs::is_symlink(target, error)) {
    const fs::path resolved = fs::canonical(target, error);
    if (!error) target_ = resolved.string();
  }
  const fs::file_status targetStatus = fs::status(target_, error);
  if (fs::is_directory(targetStatus)) {
    error_ = "is a directory";
    return false;
  }
  if (fs::exists(targetStatus) && !fs::is_regular_file(targetStatus)) {
    // A device or a pipe (-o /dev/null) is written as it stands: renaming over it would put a
    // file in its place.
    stream_ = std::fopen(target_.c_str(), "wb");
    if (stream_ == nullptr) {
      error_ = std::strerror(errno);
      return false;
    }
    temporary_ = target_;
    direct_ = true;
    return true;
  }
  fs::path folder = fs::path(target_).parent_path();
  if (folder.empty()) folder = ".";
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) {
    error_ = "no folder " + folder.string();
    return false;
  }
  if (!fs::is_directory(status)) {
    error_ = folder.string() + " is not a directory";
    return false;
  }
  const std::string name = fs::path(target_).filename().string();
  const std::string pattern = (folder / ("." + name.substr(0, MAX_NAME_PART) + ".")).string();
  int fd = -1;
  {
#ifndef _WIN32
    SignalsHeld held;
#endif
    fd = CreateUnique(temporary_, pattern);
    if (fd >= 0) slot_ = TakeSlot(temporary_);
  }
  if (fd < 0) {
    error_ = std::strerror(errno);
    temporary_.clear();
    return false;
  }
#ifdef _WIN32
  stream_ = _fdopen(fd, "wb");
#else
  // The package gets the mode that the file it replaces had, or that of a new file.
  struct stat existing;
  fchmod(fd, stat(target_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode);
  stream_ = fdopen(fd, "wb");
#endif
  if (stream_ == nullptr || slot_ < 0) {
    error_ = stream_ == nullptr ? std::strerror(errno) : "too many outputs at once";
    if (stream_ == nullptr) {
#ifdef _WIN32
      _close(fd);
#else
      close(fd);
#endif
    }
    Discard();
    return false;
  }
  return true;
}

void OutputFile::CloseStream() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
}

bool OutputFile::Commit() {
  if (temporary_.empty()) {
    error_ = "nothing was written";
    return false;
  }
  if (stream_ != nullptr) {
    errno = 0;
    bool written = std::fflush(stream_) == 0;
#ifndef _WIN32
    written = written && (direct_ || fsync(fileno(stream_)) == 0);
#endif
    const int flushError = errno;
    written = std::fclose(stream_) == 0 && written;
    stream_ = nullptr;
    if (!written) {
      const int reason = flushError != 0 ? flushError : errno;
      error_ = std::string("cannot write: ") +
               (reason != 0 ? std::strerror(reason) : "the system gave no reason");
      Discard();
      return false;
    }
  }
  if (direct_) {
    temporary_.clear();
    return true;
  }
  uint32_t error = 0;
  const bool renamed = zorva::platform::MoveReplacing(temporary_.c_str(), target_.c_str(), error);
  if (!renamed) {
    error_ = "cannot replace it: " + SystemReason(error);
    Discard();
    return false;
  }
  GiveBackSlot(slot_);
  slot_ = -1;
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  CloseStream();
  if (!temporary_.empty() && !direct_) std::remove(temporary_.c_str());
  GiveBackSlot(slot_);
  slot_ = -1;
  temporary_.clear();
}

bool IsWithin(const std::string& inner, const std::string& outer) {
  std::error_code error;
  const fs::path a = fs::weakly_canonical(fs::absolute(inner, error), error);
  const fs::path b = fs::weakly_canonical(fs::absolute(outer, error), error);
  auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return mismatch.first == b.end();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace qpk
