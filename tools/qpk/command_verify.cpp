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
std::string CheckMember(const PackageFile& package, uint32_t record,
                        zorva::ByteSinkFunction sink = DiscardBytes, void* context = nullptr) {
  const uint32_t size = package.records.Size(record);
  uint32_t position = 0;
  if (!package.MemberPosition(record, position)) {
    return "member position is 2^31 or more, beyond what a package can address";
  }
  if (!package.MemberInside(record)) {
    return "member extent (bytes " + std::to_string(position) + " to " +
           std::to_string(uint64_t(position) + size) + ") passes the end of the file (" +
           std::to_string(package.fileSize()) + " bytes)";
  }
  errno = 0;
  const zorva::DecodeResult r = package.DecodeMember(record, sink, context);
  switch (r.status) {
    case zorva::DecodeStatus::kIoError:
      return "cannot read the member: " + ErrnoText(errno);
    case zorva::DecodeStatus::kOk:  // exactly the declared size
      return "";
    case zorva::DecodeStatus::kShort:  // no declared size to tell of
      return std::string(zorva::DecodeStatusText(r.status)) + " (" + std::to_string(size) +
             (size == 1 ? " byte)" : " bytes)");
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
  auto report = [&](const std::string& name, const std::string& what) {
    Fail("%s: %s: %s", path.c_str(), name.c_str(), what.c_str());
    ++problems;
  };
  auto warn = [&](const std::string& name, const std::string& what) {
    if (!what.empty()) Warn("%s: %s: warning: %s", path.c_str(), name.c_str(), what.c_str());
  };

  // What the launcher does with every record, in its order (directories first): the faults of
  // the names and of the records' order, and the names too long for a common temporary folder.
  if (!package.MakePlan()) return EXIT_FAILED;
  const zorva::CompactCatalogue& records = package.records;
  const zorva::UnpackPlan& plan = package.plan();
  uint32_t created = 0;
  for (uint32_t r = 0; r < records.count(); ++r) {
    const std::string shown = ShownName(plan, records, r);
    const zorva::PassOverReason fate = plan.Fate(r);
    if (zorva::IsFault(fate)) {
      report(shown, FateText(plan, records, r));
    } else if (fate != zorva::PassOverReason::kNone) {
      warn(shown, FateText(plan, records, r));
    } else {
      warn(shown, LongNameWarning(records.Name(r), plan.IsDirectory(r)));
      if (plan.IsDirectory(r)) ++created;
    }
  }

  // Every file record's member, decoded once for each extent (in the order of the package's
  // bytes) and, with a folder, once more for each record the launcher unpacks from it, compared
  // with the folder's file of its name. The records are held sorted by extent: four bytes each.
  const std::string shownFolder = folder != nullptr ? Printable(*folder) : std::string();
  std::vector<uint32_t> byExtent;
  byExtent.reserve(records.fileCount());
  for (uint32_t r = records.directoryCount(); r < records.count(); ++r) byExtent.push_back(r);
  auto extent = [&](uint32_t r) {
    uint32_t position = 0;
    if (!package.MemberPosition(r, position)) position = UINT32_MAX;
    return std::make_pair(position, records.Size(r));
  };
  std::sort(byExtent.begin(), byExtent.end(), [&](uint32_t a, uint32_t b) {
    const auto ea = extent(a), eb = extent(b);
    return ea != eb ? ea < eb : a < b;
  });
  size_t members = 0;
  for (size_t i = 0; i < byExtent.size();) {
    size_t end = i + 1;
    while (end < byExtent.size() && extent(byExtent[end]) == extent(byExtent[i])) ++end;
    ++members;
    std::string problem;
    bool decoded = false;
    for (size_t k = i; k < end; ++k) {
      const uint32_t r = byExtent[k];
      const std::string name = records.Name(r);
      auto inFolder = folderEntries.end();
      if (folder != nullptr && plan.Staged(r)) {
        inFolder = folderEntries.find(name);
        if (inFolder == folderEntries.end() || inFolder->second.directory) {
          report(Printable(name), "a file that " + shownFolder + " does not have");
          inFolder = folderEntries.end();
        }
      }
      if (inFolder != folderEntries.end()) {
        // Decoded once more for each name that shares the member: each has its own file.
        FileComparison comparison(inFolder->second.path);
        std::string found = CheckMember(package, r, FileComparison::Take, &comparison);
        if (!decoded) problem = std::move(found);
        decoded = true;
        const std::string outcome = comparison.Outcome();
        if (!outcome.empty()) report(Printable(name), outcome);
      } else if (!decoded) {
        problem = CheckMember(package, r);
        decoded = true;
      }
    }
    for (size_t k = i; k < end; ++k) {
      const std::string shown = Printable(records.Name(byExtent[k]));
      if (!problem.empty()) {
        report(shown, problem);
      } else {
        Detail("%s: sound", shown.c_str());
      }
    }
    i = end;
  }
  std::vector<uint32_t>().swap(byExtent);

  if (folder != nullptr) {
    for (uint32_t r = 0; r < records.directoryCount(); ++r) {
      if (!plan.Staged(r)) continue;
      auto inFolder = folderEntries.find(records.Name(r));
      if (inFolder == folderEntries.end() || !inFolder->second.directory) {
        report(Printable(records.Name(r)), "a directory that " + shownFolder + " does not have");
      }
    }
    for (const auto& e : folderEntries) {
      const uint32_t r = plan.Find(e.first.c_str());
      const bool inPackage =
          r != zorva::UnpackPlan::NONE && plan.IsDirectory(r) == e.second.directory;
      if (!inPackage) {
        report(Printable(e.first), std::string(e.second.directory ? "a directory" : "a file") +
                                       " of " + shownFolder + " that the package does not unpack");
      }
    }
  }
  if (problems > 0) return 1;
  Say("%s: sound: %s, %s in %s%s", path.c_str(), Count(created, "directory", "directories").c_str(),
      Count(records.fileCount(), "file", "files").c_str(),
      Count(members, "member", "members").c_str(),
      folder == nullptr ? "" : ("; the same as " + Printable(*folder)).c_str());
  return 0;
}

}  // namespace qpk
