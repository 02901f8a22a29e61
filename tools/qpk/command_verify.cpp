// qpk verify: decodes every member (in blocks, keeping none of its bytes) and reports what the
// launcher would not unpack as it was packed. Exit status 0 only when the package is sound.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "codec/stream_decoder.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"
#include "tools/qpk/package_file.h"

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

// What is wrong with a member, or "" when it decodes to exactly its declared size.
std::string CheckMember(const PackageFile& package, const zorva::PackEntry& entry) {
  uint32_t position = 0;
  if (!package.MemberPosition(entry, position)) {
    return "member position is 2^31 or more, beyond what a package can address";
  }
  if (!package.MemberInside(entry)) {
    return "member extent (bytes " + std::to_string(position) + " to " +
           std::to_string(uint64_t(position) + entry.size) + ") passes the end of the file (" +
           std::to_string(package.fileSize()) + " bytes)";
  }
  const zorva::DecodeResult r = package.DecodeMember(entry, DiscardBytes, nullptr);
  switch (r.status) {
    case zorva::DecodeStatus::kIoError:
      return "cannot read the member";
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
  const int status = ParseArguments("verify", argc, argv, {}, parsed);
  if (status >= 0) return status;
  if (parsed.operands.size() != 1) return UsageError("verify", "expected Pack.qpk");
  const std::string& path = parsed.operands[0];
  PackageFile package;
  if (!package.Open(path)) {
    return Fail("%s: cannot open for reading: %s", path.c_str(), CannotReadReason(path).c_str());
  }
  if (!package.wellFormed()) {
    return Fail("%s: %s", path.c_str(), DescribeCatalogueError(package.catalogue).c_str());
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
  size_t files = 0;
  for (const zorva::PackEntry* e = package.files.head; e != nullptr; e = e->next) {
    ++files;
    const std::string passedOver = LauncherPassesOver(*e, false, twins);
    if (!passedOver.empty()) {
      report(e->name, passedOver + "; the launcher passes it over");
      continue;
    }
    warn(e->name, LongNameWarning(e->name, false));
    if (created.count(Parent(e->name)) == 0) {
      report(e->name, "no directory record for its directory; the launcher skips it");
    }
    if (created.count(e->name) != 0) {
      report(e->name, "a directory of the same name exists; the launcher skips the file");
    }
    if (!fileNames.insert(e->name).second) {
      warn(e->name, "replaces an earlier record of the same name");
    }
    auto key = std::make_pair(e->offset, e->size);
    auto found = checked.find(key);
    if (found == checked.end()) found = checked.emplace(key, CheckMember(package, *e)).first;
    if (!found->second.empty()) {
      report(e->name, found->second);
    } else {
      Detail("%s: sound", e->name);
    }
  }
  if (problems > 0) return 1;
  Say("%s: sound: %s, %s in %s", path.c_str(),
      Count(created.size() - 1, "directory", "directories").c_str(),
      Count(files, "file", "files").c_str(), Count(checked.size(), "member", "members").c_str());
  return 0;
}

}  // namespace qpk
