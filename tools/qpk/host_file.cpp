#include "tools/qpk/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace qpk {

std::string ErrnoText(int error) {
  return error != 0 ? std::strerror(error) : "the system gave no reason";
}

// On POSIX the name is removed at once; on Windows the file is opened to be deleted on close.
std::FILE* OpenScratchFile(const std::string& beside, std::string& error) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  const long pid = long(_getpid());
#else
  const long pid = long(getpid());
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = beside + ".scratch-" + std::to_string(pid) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".tmp";
#ifdef _WIN32
    int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                   _S_IREAD | _S_IWRITE);
#else
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
#endif
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = name + ": cannot create a scratch file: " + std::strerror(errno);
      return nullptr;
    }
#ifdef _WIN32
    std::FILE* file = _fdopen(fd, "w+b");
#else
    unlink(name.c_str());
    std::FILE* file = fdopen(fd, "w+b");
#endif
    if (file == nullptr) {
      error = name + ": cannot create a scratch file: " + std::strerror(errno);
#ifdef _WIN32
      _close(fd);
#else
      close(fd);
#endif
    }
    return file;
  }
  error = beside + ": cannot find a free scratch file name beside it";
  return nullptr;
}

}  // namespace qpk
