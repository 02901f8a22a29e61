// qpk verify: decodes every member (in blocks, keeping none of its bytes) and reports what the
// launcher would not unpack as it was packed. Exit status 0 only when the package is sound.
//
// With --against DIR it also compares the tree the launcher would unpack with the folder: the
// same directory and file names, and every file's decoded bytes the same as the folder's file.
// The format has no checksum, so this is how a package is proved exact.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec/stream_decoder.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/folder_walk.h"
#include "tools/qpk/host_file.h"
#include "tools/qpk/name_report.h"
#include "tools/qpk/package_file.h"
#include "tools/qpk/unpacked_size.h"

namespace qpk {
namespace {

// Verifying keeps none of the decoded bytes.
bool DiscardBytes(void*, const uint8_t*, size_t) {
  return true;
}

// The directory that holds a stored name: everything before its last backslash ("" for the
// root).
std::string Parent(const std::string& name) {
  size_t last = name.find_last_of("\\/");
  return last == std::string::npos ? std::string() : name.substr(0, last);
}

// Compares decoded bytes, as they come, with a file of the folder.
class FileComparison {
 public:
  explicit FileComparison(const std::filesystem::path& path)
      : path_(path), file_(Open(path, error_)), buffer_(new uint8_t[BLOCK]) {}
  ~FileComparison() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FileComparison(const FileComparison&) = delete;
  FileComparison& operator=(const FileComparison&) = delete;

  static bool Take(void* context, const uint8_t* data, size_t size) {
    static_cast<FileComparison*>(context)->Compare(data, size);
    return true;  // decoding goes on, so that the member's own faults are still found
  }

  // What differs, or "" when the file holds exactly the decoded bytes.
  std::string Outcome() {
    const std::string shown = Printable(path_.string());
    if (file_ == nullptr) return "cannot open " + shown + " for reading: " + ErrnoText(error_);
    if (!differs_ && std::fgetc(file_) != EOF) {  // the file goes on
      differs_ = true;
      firstDifference_ = decoded_;
    }
    if (std::ferror(file_)) return "cannot read " + shown + ": " + ErrnoText(error_);
    if (!differs_) return "";
    std::error_code error;
    const uint64_t fileSize = std::filesystem::file_size(path_, error);
    if (!error && fileSize != decoded_ && firstDifference_ == std::min(fileSize, decoded_)) {
      return "decodes to " + std::to_string(decoded_) + " bytes, " + shown + " has " +
             std::to_string(fileSize);
    }
    return "decoded bytes differ from " + shown + " from byte " + std::to_string(firstDifference_);
  }

 private:
  static constexpr size_t BLOCK = 1u << 16;

  static std::FILE* Open(const std::filesystem::path& path, int& error) {
    errno = 0;
    std::FILE* file = OpenForReading(path);
    error = errno;
    return file;
  }

  void Compare(const uint8_t* data, size_t size) {
    while (size > 0 && !differs_ && file_ != nullptr) {
      const size_t n = size < BLOCK ? size : BLOCK;
      errno = 0;
      const size_t got = std::fread(buffer_.get(), 1, n, file_);
      if (got < n && std::ferror(file_)) error_ = errno;
      size_t same = got == n && std::memcmp(buffer_.get(), data, n) == 0 ? n : 0;
      if (same < n) {
        while (same < got && buffer_[same] == data[same]) ++same;
        differs_ = true;
        firstDifference_ = decoded_ + same;
      }
      decoded_ += n;
      data += n;
      size -= n;
    }
    decoded_ += size;
  }

  std::filesystem::path path_;
  int error_ = 0;  // errno of the failed open or read
  std::FILE* file_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t decoded_ = 0;
  bool differs_ = false;
  uint64_t firstDifference_ = 0;
};

// What is wrong with a member, or "" when it decodes to exactly its declared size. Its decoded
// bytes go to the sink.
std::string CheckMember(const PackageFile& package, const zorva::PackEntry& entry,
                        zorva::ByteSinkFunction sink = DiscardBytes, void* context = nullptr) {
  uint32_t position = 0;
  if (!package.MemberPosition(entry, position)) {
    return "member position is 2^31 or more, beyond what a package can address";
  }
  if (!package.MemberInside(entry)) {
    return "member extent (bytes " + std::to_string(position) + " to " +
           std::to_string(uint64_t(position) + entry.size) + ") passes the end of the file (" +
           std::to_string(package.fileSize()) + " bytes)";
  }
  errno = 0;
  const zorva::DecodeResult r = package.DecodeMember(entry, sink, context);
  switch (r.status) {
    case zorva::DecodeStatus::kIoError:
      return "cannot read the member: " + ErrnoText(errno);
    case zorva::DecodeStatus::kOk:  // exactly the declared size
      return "";
    case zorva::DecodeStatus::kShort:  // no declared size to tell of
      return std::string(zorva::DecodeStatusText(r.status)) + " (" + std::to_string(entry.size) +
             (entry.size == 1 ? " byte)" : " bytes)");
    case zorva::DecodeStatus::kBadCode:
      return "invalid code after " + std::to_string(r.bytesProduced) + " of " +
             std::to_string(r.declaredSize) + " declared bytes";
    default:
      break;
  }
  return std::string(zorva::DecodeStatusText(r.status)) + ": decodes to " +
         std::to_string(r.bytesProduced) + " bytes, declares " + std::to_string(r.declaredSize);
}

}  // namespace

int CommandVerify(int argc, char** argv) {
  Arguments parsed;
  const OptionSpec against = {"against", 0, "a folder"};
  const int status = ParseArguments("verify", argc, argv, {against}, parsed);
  if (status >= 0) return status;
  if (parsed.operands.size() != 1) return UsageError("verify", "expected Pack.qpk");
  const std::string& path = parsed.operands[0];
  std::error_code isFolder;
  if (std::filesystem::is_directory(path, isFolder)) {
    return VerifyBundle(path, parsed.Value("against"));
  }
  PackageFile package;
  if (!package.Open(path)) {
    return Fail("%s: cannot open for reading: %s", path.c_str(), CannotReadReason(path).c_str());
  }
  if (!package.wellFormed()) {
    return Fail("%s: %s", path.c_str(), DescribeCatalogueError(package.catalogue).c_str());
  }
  const uint64_t unpackedBytes = UnpackedBytes(package);
  Say("%s: unpacks to %llu bytes", path.c_str(), (unsigned long long)unpackedBytes);
  WarnIfFarBeyond(path, package, unpackedBytes);
  // The folder's directories and files by stored name, when there is one to compare with.
  const std::string* folder = parsed.Value("against");
  std::map<std::string, FolderEntry> folderEntries;
  if (folder != nullptr) {
    std::error_code error;
    if (!std::filesystem::is_directory(*folder, error)) {
      return Fail("%s: not a directory", folder->c_str());
    }
    std::vector<FolderEntry> entries;
    if (!WalkFolder(*folder, path, false, entries)) return EXIT_FAILED;
    for (FolderEntry& e : entries) folderEntries.emplace(e.name, std::move(e));
  }
  int problems = 0;
  auto report = [&](const char* name, const std::string& what) {
    Fail("%s: %s: %s", path.c_str(), Printable(name).c_str(), what.c_str());
    ++problems;
  };
  auto warn = [&](const char* name, const std::string& what) {
    if (!what.empty())
      Warn("%s: %s: warning: %s", path.c_str(), Printable(name).c_str(), what.c_str());
  };

  // The directories the launcher creates, in record order, one level each. Records whose names
  // the launcher does not store as they stand are passed over, as it does.
  zorva::CaseTwins twins(package.directories.Count() + package.files.Count());
  std::set<std::string> created = {""};
  for (const zorva::PackEntry* e = package.directories.head; e != nullptr; e = e->next) {
    const std::string passedOver = LauncherPassesOver(*e, true, twins);
    if (!passedOver.empty()) {
      report(e->name, passedOver + "; the launcher passes it over");
    } else if (created.count(Parent(e->name)) == 0) {
      report(e->name, "no earlier directory record for its parent; the launcher cannot create it");
    } else {
      created.insert(e->name);
      warn(e->name, LongNameWarning(e->name, true));
    }
  }
  std::map<std::pair<int32_t, uint32_t>, std::string> checked;  // extent -> what is wrong
  std::set<std::string> fileNames;
  // The files the launcher unpacks (the last record of a name wins) and, with a folder, how
  // each compares with the folder's file.
  std::map<std::string, std::string> unpacked;
  size_t files = 0;
  for (const zorva::PackEntry* e = package.files.head; e != nullptr; e = e->next) {
    ++files;
    const std::string passedOver = LauncherPassesOver(*e, false, twins);
    if (!passedOver.empty()) {
      report(e->name, passedOver + "; the launcher passes it over");
      continue;
    }
    warn(e->name, LongNameWarning(e->name, false));
    bool skipped = false;
    if (created.count(Parent(e->name)) == 0) {
      report(e->name, "no directory record for its directory; the launcher skips it");
      skipped = true;
    }
    if (created.count(e->name) != 0) {
      report(e->name, "a directory of the same name exists; the launcher skips the file");
      skipped = true;
    }
    if (!fileNames.insert(e->name).second) {
      warn(e->name, "replaces an earlier record of the same name");
    }
    auto key = std::make_pair(e->offset, e->size);
    auto found = checked.find(key);
    auto inFolder = folderEntries.find(e->name);
    if (!skipped && inFolder != folderEntries.end() && !inFolder->second.directory) {
      // Decoded once more for each name that shares the member: each has its own file.
      FileComparison comparison(inFolder->second.path);
      std::string problem = CheckMember(package, *e, FileComparison::Take, &comparison);
      if (found == checked.end()) found = checked.emplace(key, std::move(problem)).first;
      unpacked[e->name] = comparison.Outcome();
    } else {
      if (found == checked.end()) found = checked.emplace(key, CheckMember(package, *e)).first;
      if (!skipped) unpacked[e->name] = "";
    }
    if (!found->second.empty()) {
      report(e->name, found->second);
    } else {
      Detail("%s: sound", e->name);
    }
  }
  if (folder != nullptr) {
    const std::string shownFolder = Printable(*folder);
    for (const auto& f : unpacked) {
      auto inFolder = folderEntries.find(f.first);
      if (inFolder == folderEntries.end() || inFolder->second.directory) {
        report(f.first.c_str(), "a file that " + shownFolder + " does not have");
      } else if (!f.second.empty()) {
        report(f.first.c_str(), f.second);
      }
    }
    for (const std::string& d : created) {
      auto inFolder = folderEntries.find(d);
      if (!d.empty() && (inFolder == folderEntries.end() || !inFolder->second.directory)) {
        report(d.c_str(), "a directory that " + shownFolder + " does not have");
      }
    }
    for (const auto& e : folderEntries) {
      const bool inPackage =
          e.second.directory ? created.count(e.first) != 0 : unpacked.count(e.first) != 0;
      if (!inPackage) {
        report(e.first.c_str(), std::string(e.second.directory ? "a directory" : "a file") +
                                    " of " + shownFolder + " that the package does not unpack");
      }
    }
  }
  if (problems > 0) return 1;
  Say("%s: sound: %s, %s in %s%s", path.c_str(),
      Count(created.size() - 1, "directory", "directories").c_str(),
      Count(files, "file", "files").c_str(), Count(checked.size(), "member", "members").c_str(),
      folder == nullptr ? "" : ("; the same as " + Printable(*folder)).c_str());
  return 0;
}

}  // namespace qpk
