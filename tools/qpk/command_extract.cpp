// qpk extract: unpacks a package into a folder with the launcher's own code (a staging
// directory in the temporary folder, then tree expansion), and reports what did not make it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "package/unpack_package.h"
#include "platform/platform.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"
#include "tools/qpk/package_file.h"
#include "tools/qpk/unpacked_size.h"

namespace qpk {
namespace {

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

class ExtractReport : public zorva::UnpackObserver {
 public:
  explicit ExtractReport(const std::string& package) : package_(package) {}

  void StagingDirMade(const char* stagingDir) override {
    std::error_code error;
    if (stagingDir == nullptr) {
      Problem("no staging directory can be made in the temporary folder");
    } else if (!std::filesystem::is_directory(stagingDir, error)) {
      // The work directories hand back the composed name even when its creation failed (a
      // temporary folder that is a file, missing or read-only): say so before every member
      // fails to be staged in it.
      Problem(std::string(stagingDir) +
              ": cannot create the staging directory in the temporary folder");
    }
  }
  void CatalogueRead(const zorva::CatalogueResult& result) override {
    if (result.status != zorva::CatalogueStatus::kOk) {
      Problem(DescribeCatalogueError(result) + "; nothing extracted");
    }
  }
  void EntryPassedOver(const zorva::PackEntry& entry, bool isDirectory,
                       zorva::PassOverReason why) override {
    Problem(Printable(entry.name) + ": " + PassOverText(why, isDirectory) + "; passed over");
  }
  void MemberStaged(const zorva::PackEntry& entry, zorva::ExtractStatus status) override {
    if (status == zorva::ExtractStatus::kWriteError) {
      // The system's reason, as the failed write left it.
      Problem(Printable(entry.name) + ": " + ExtractStatusText(status) + ": " +
              LastPlatformErrorText());
    } else if (status != zorva::ExtractStatus::kOk) {
      Problem(Printable(entry.name) + ": " + ExtractStatusText(status));
    }
  }
  void PathPassedOver(const char* directory, const char* name) override {
    ++problems_;
    Fail("%s%c%s: path would pass 259 bytes (255 for a directory); passed over",
         Printable(directory).c_str(), zorva::platform::PATH_SEPARATOR, Printable(name).c_str());
  }
  void LinkPassedOver(const char* directory, const char* name) override {
    ++problems_;
    Fail(
        "%s%c%s: a link, which the unpacking never makes (put there by another program); "
        "passed over",
        Printable(directory).c_str(), zorva::platform::PATH_SEPARATOR, Printable(name).c_str());
  }
  void FileDecoded(const char* destPath, const zorva::DecodeResult& result) override {
    if (result.status == zorva::DecodeStatus::kOk) {
      ++files_;
      Detail("%s", destPath);
      return;
    }
    ++problems_;
    const std::string shown = Printable(destPath);
    if (result.status == zorva::DecodeStatus::kIoError) {
      // The system's reason, as the failed call left it.
      Fail("%s: cannot write: %s", shown.c_str(), LastPlatformErrorText().c_str());
    } else if (result.status == zorva::DecodeStatus::kShort) {
      // There is no declared size to tell of: the member ends inside it.
      Fail("%s: %s", shown.c_str(), zorva::DecodeStatusText(result.status));
    } else {
      Fail("%s: %s (%llu bytes decoded of %lu declared)", shown.c_str(),
           zorva::DecodeStatusText(result.status), (unsigned long long)result.bytesProduced,
           (unsigned long)result.declaredSize);
    }
  }

  int problems() const { return problems_; }
  int files() const { return files_; }

 private:
  void Problem(const std::string& what) {
    ++problems_;
    Fail("%s: %s", package_.c_str(), what.c_str());
  }
  std::string package_;
  int problems_ = 0;
  int files_ = 0;
};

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
  if (std::filesystem::exists(destStatus)) {
    if (!std::filesystem::is_directory(destStatus)) {
      return Fail("%s: cannot create the directory: something else of that name exists",
                  shown.c_str());
    }
    if (!std::filesystem::is_empty(dest, error) || error) {
      return Fail("%s: not empty; extract unpacks only into a missing or empty directory",
                  shown.c_str());
    }
  } else {
    std::filesystem::create_directories(dest, error);
    const std::error_code created = error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(dest, error))) {
      return Fail("%s: cannot create the directory: %s", shown.c_str(),
                  created ? created.message().c_str() : "something else of that name exists");
    }
  }
  ExtractReport report(package);
  if (zorva::UnpackPackageTo(package.c_str(), dest.c_str(), &report) == 0) {
    return Fail("%s: cannot open for reading: %s", package.c_str(),
                CannotReadReason(package).c_str());
  }
  if (report.problems() > 0) {
    return Fail("%s: %s; %s extracted into %s", package.c_str(),
                Count(uint64_t(report.problems()), "problem", "problems").c_str(),
                Count(uint64_t(report.files()), "file", "files").c_str(), dest.c_str());
  }
  return 0;
}

}  // namespace qpk
