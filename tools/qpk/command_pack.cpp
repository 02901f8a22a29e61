// qpk pack: packs every file and directory below a folder into a package.
//
// Records are in sorted order (directories parents first), names carry their leading backslash
// and backslashes between components, and nothing of the host (times, owners) is stored, so the
// same folder always gives the same bytes. Files with the same content share one member. Members
// are encoded on several threads but written in record order (member_pipeline.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define QPK_ISATTY _isatty
#define QPK_FILENO _fileno
#else
#include <unistd.h>
#define QPK_ISATTY isatty
#define QPK_FILENO fileno
#endif

#include "codec/stream_encoder.h"
#include "package/catalogue_reader.h"
#include "package/package_writer.h"
#include "platform/platform.h"
#include "platform/setup_files.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/folder_walk.h"
#include "tools/qpk/host_file.h"
#include "tools/qpk/member_pipeline.h"
#include "tools/qpk/name_report.h"
#include "tools/qpk/output_file.h"

namespace qpk {
namespace {

namespace fs = std::filesystem;
using Item = FolderEntry;

using zorva::MAX_NAME_LENGTH;
// Progress is shown on a terminal for folders of at least this many files or bytes.
constexpr size_t PROGRESS_MIN_FILES = 200;
constexpr uint64_t PROGRESS_MIN_BYTES = 16u << 20;

struct Options {
  std::string dir;
  std::string out;
  zorva::EncodeOptions encode;
  bool followLinks = false;
  unsigned threads = 0;  // --jobs: 0 for one per processor
};

// -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  Arguments parsed;
  const OptionSpec output = {"output", 'o', "a file name", true};
  int status = ParseArguments(
      "pack", argc, argv,
      {output, LEVEL_OPTION, BEST_OPTION, FAST_OPTION, JOBS_OPTION, FOLLOW_LINKS_OPTION}, parsed);
  if (status >= 0) return status;
  status = ApplyLevelOptions("pack", parsed, options.encode);
  if (status >= 0) return status;
  status = ApplyJobsOption("pack", parsed, options.threads);
  if (status >= 0) return status;
  if (parsed.operands.size() > 1) return UsageError("pack", "expected one folder");
  if (parsed.operands.empty() || !parsed.Has("output")) {
    return UsageError("pack", "expected DIR -o Pack.qpk");
  }
  options.dir = parsed.operands[0];
  options.out = *parsed.Value("output");
  options.followLinks = parsed.Has(FOLLOW_LINKS_OPTION.name);
  return -1;
}

// The host path below `dir` that a stored name stands for.
fs::path HostPath(const std::string& dir, const std::string& name) {
  fs::path path = dir;
  for (size_t start = 1; start <= name.size();) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    path /= name.substr(start, end - start);
    start = end + 1;
  }
  return path;
}

// Whether a stored name is "\Installer.exe" at the package's root in any letter case: the
// launcher starts it, since the file system finds a name whatever the case of its letters
// (compared as qpk compares names, through Windows-1252's letter case).
bool IsInstallerName(const std::string& name) {
  return SameNameIgnoringCase(name, std::string("\\") + zorva::INSTALLER_FILE_NAME);
}

// Composes the stored names; refuses names that no package can hold or that the launcher would
// pass over (Windows would take them for a device, change them, or make one file of two), one
// message for each, and, with `warn`, warns of names the launcher may not reach. False when a
// name is refused.
bool ComposeNames(const std::string& dir, bool warn, std::vector<Item>& items) {
  bool ok = true;
  bool installer = false;
  zorva::CaseTwins twins(items.size(), QpkCaseFold());
  for (Item& item : items) {
    std::string shown = Printable(item.path.string());
    bool hostSeparator = false;
    bool ascii = true;
    for (const std::string& part : item.components) {
      if (part.find('\\') != std::string::npos) hostSeparator = true;
      for (char c : part) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    }
    auto refuse = [&](const std::string& why) {
      Fail("%s: %s", shown.c_str(), why.c_str());
      ok = false;
    };
    if (hostSeparator) {
      refuse("the name holds a backslash, which packages use between components");
      continue;
    }
    if (item.name.size() > MAX_NAME_LENGTH) {
      refuse("its stored name has " + std::to_string(item.name.size()) + " bytes, more than the " +
             std::to_string(MAX_NAME_LENGTH) + " a package holds");
      continue;
    }
    const zorva::PassOverReason reason = zorva::CheckEntryName(item.name.c_str());
    if (reason != zorva::PassOverReason::kNone) {
      refuse(PassOverText(reason, item.directory) + "; the launcher would pass it over");
      continue;
    }
    if (const char* twin = twins.Take(item.name.c_str())) {
      // Twins through the code page's letters: their bytes are what matters, shown escaped.
      const std::string twinShown = PrintableBytes(HostPath(dir, twin).string());
      shown = PrintableBytes(item.path.string());
      if (std::strlen(twin) == item.name.size()) {
        refuse("differs only in letter case from " + twinShown +
               "; Windows would keep one of them");
      } else {
        refuse("lies in a directory that differs only in letter case from " + twinShown +
               "; Windows would keep one of them");
      }
      continue;
    }
    if (!warn) continue;
    const std::string longName = LongNameWarning(item.name, item.directory);
    if (!longName.empty()) Warn("warning: %s: %s", shown.c_str(), longName.c_str());
    if (!ascii) {
      Warn(
          "warning: %s: the name has non-ASCII bytes, stored as they are; the launcher reads "
          "names in the system's ANSI code page",
          shown.c_str());
    }
    if (!item.directory && IsInstallerName(item.name)) installer = true;
  }
  if (ok && warn && !installer) {
    Warn("warning: %s: no Installer.exe at its root; the launcher would have nothing to start",
         dir.c_str());
  }
  return ok;
}

// A file read in blocks for comparing contents; `error` holds errno once a read failed.
class BlockReader {
 public:
  explicit BlockReader(const fs::path& path) : file_(OpenForReading(path)) {
    if (file_ == nullptr) error_ = errno != 0 ? errno : EIO;
  }
  ~BlockReader() {
    if (file_ != nullptr) std::fclose(file_);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block's bytes: 0 at the end, and at a failure (error() then tells).
  size_t Read(std::vector<char>& block) {
    if (file_ == nullptr) return 0;
    errno = 0;
    const size_t got = std::fread(block.data(), 1, block.size(), file_);
    if (got < block.size() && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    return got;
  }
  int error() const { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

constexpr size_t COMPARE_BLOCK = 1 << 16;

// 64-bit FNV-1a of a file's content; false, with errno's value in `error`, when it cannot be
// read.
bool HashFile(const fs::path& path, uint64_t& hash, int& error) {
  BlockReader in(path);
  std::vector<char> block(COMPARE_BLOCK);
  hash = 1469598103934665603ull;
  for (size_t got; (got = in.Read(block)) > 0;) {
    for (size_t i = 0; i < got; ++i) {
      hash = (hash ^ static_cast<unsigned char>(block[i])) * 1099511628211ull;
    }
  }
  error = in.error();
  return error == 0;
}

// Whether two files hold the same bytes; a file that cannot be read sets `error` (errno's
// value) and `failed` to its path.
bool SameContent(const fs::path& a, const fs::path& b, int& error, const fs::path*& failed) {
  BlockReader ia(a);
  BlockReader ib(b);
  std::vector<char> ba(COMPARE_BLOCK);
  std::vector<char> bb(COMPARE_BLOCK);
  for (;;) {
    const size_t na = ia.Read(ba);
    const size_t nb = ib.Read(bb);
    if (ia.error() != 0 || ib.error() != 0) {
      error = ia.error() != 0 ? ia.error() : ib.error();
      failed = ia.error() != 0 ? &a : &b;
      return false;
    }
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    if (na == 0) return true;
  }
}

// Gives every file a member; files with the same content share the first one's. Returns the
// file that each member is encoded from, in the order the members are written.
bool AssignMembers(std::vector<Item>& items, std::vector<size_t>& memberFiles) {
  std::map<uint64_t, size_t> sizeCount;
  for (const Item& item : items) {
    if (!item.directory) ++sizeCount[item.size];
  }
  std::map<std::pair<uint64_t, uint64_t>, std::vector<size_t>> seen;  // (size, hash) -> members
  for (Item& item : items) {
    if (item.directory) continue;
    uint64_t hash = 0;
    if (sizeCount[item.size] > 1) {
      int error = 0;
      if (!HashFile(item.path, hash, error)) {
        Fail("%s: cannot read: %s", item.path.string().c_str(), ErrnoText(error).c_str());
        return false;
      }
      bool shared = false;
      std::vector<size_t>& candidates = seen[{item.size, hash}];
      for (size_t member : candidates) {
        const fs::path* failed = nullptr;
        if (SameContent(items[memberFiles[member]].path, item.path, error, failed)) {
          item.member = member;
          shared = true;
          break;
        }
        if (failed != nullptr) {
          Fail("%s: cannot read: %s", failed->string().c_str(), ErrnoText(error).c_str());
          return false;
        }
      }
      if (shared) continue;
      candidates.push_back(memberFiles.size());
    }
    item.member = memberFiles.size();
    memberFiles.push_back(size_t(&item - items.data()));
  }
  return true;
}

OutsideLinks OutsideLinksRule(bool followLinks) {
  return followLinks ? OutsideLinks::kFollow : OutsideLinks::kRefuse;
}

}  // namespace

bool CheckFolderNames(const std::string& dir, bool followLinks) {
  std::vector<Item> items;
  return WalkFolder(dir, fs::path(), false, items, OutsideLinksRule(followLinks)) &&
         ComposeNames(dir, false, items);
}

int CommandPack(int argc, char** argv) {
  Options options;
  const int status = ParseOptions(argc, argv, options);
  if (status >= 0) return status;
  std::error_code error;
  if (!fs::is_directory(options.dir, error)) {
    return Fail("%s: %s", options.dir.c_str(), NotAFolderReason(options.dir).c_str());
  }
  if (IsWithin(options.out, options.dir)) {
    return Fail("%s: the package must not be inside the folder it packs (%s)", options.out.c_str(),
                options.dir.c_str());
  }
  // The package is written beside its name and put in place once complete, so that a failed
  // or interrupted pack leaves what was there before.
  OutputFile output;
  if (!output.Create(options.out)) {
    return Fail("%s: cannot create: %s", options.out.c_str(), output.error().c_str());
  }
  std::vector<Item> items;
  if (!WalkFolder(options.dir, options.out, true, items, OutsideLinksRule(options.followLinks))) {
    return 1;
  }
  if (!ComposeNames(options.dir, true, items)) return 1;
  std::vector<size_t> memberFiles;
  if (!AssignMembers(items, memberFiles)) return 1;

  zorva::PackageWriter writer;
  size_t directories = 0;
  uint64_t inputBytes = 0;
  for (const Item& item : items) {
    Detail("%s", item.name.c_str());
    if (item.directory) {
      writer.AddDirectory(item.name);
      ++directories;
    } else {
      writer.AddFile(item.name, item.member);
      inputBytes += item.size;
    }
  }
  const bool progress = CurrentVerbosity() == Verbosity::kNormal &&
                        QPK_ISATTY(QPK_FILENO(stderr)) &&
                        (items.size() >= PROGRESS_MIN_FILES || inputBytes >= PROGRESS_MIN_BYTES);
  std::vector<MemberSource> sources;
  for (size_t f : memberFiles) sources.push_back({items[f].path, items[f].size});
  PipelineOptions pipeline;
  pipeline.encode = options.encode;
  pipeline.threads = options.threads;
  pipeline.packagePath = options.out;
  pipeline.progress = progress;
  std::string why;
  if (!writer.Begin(output.stream())) {
    return Fail("%s: %s", options.out.c_str(), writer.error().c_str());
  }
  if (!WriteMembers(sources, pipeline, writer, why)) return Fail("%s", why.c_str());
  if (!writer.Finish()) {
    return Fail("%s: %s", options.out.c_str(), writer.error().c_str());
  }
  if (!output.Commit()) return Fail("%s: %s", options.out.c_str(), output.error().c_str());
  const size_t files = items.size() - directories;
  Say("%s: %s, %s in %s; %llu bytes from %llu (%.1f%%)", options.out.c_str(),
      Count(directories, "directory", "directories").c_str(), Count(files, "file", "files").c_str(),
      Count(memberFiles.size(), "member", "members").c_str(), (unsigned long long)writer.size(),
      (unsigned long long)inputBytes,
      inputBytes == 0 ? 0.0 : 100.0 * double(writer.size()) / double(inputBytes));
  return 0;
}

}  // namespace qpk
