// qpk list: the catalogue as a table, and totals.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"
#include "tools/qpk/package_file.h"
#include "tools/qpk/unpacked_size.h"

namespace qpk {
namespace {

std::string Ratio(uint64_t stored, uint64_t declared) {
  if (declared == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(stored) / double(declared));
  return text;
}

}  // namespace

int CommandList(int argc, char** argv) {
  Arguments parsed;
  const int status = ParseArguments("list", argc, argv, {}, parsed);
  if (status >= 0) return status;
  if (parsed.operands.size() != 1) return UsageError("list", "expected Pack.qpk");
  const std::string& path = parsed.operands[0];
  PackageFile package;
  if (!package.Open(path)) {
    return Fail("%s: cannot open for reading: %s", path.c_str(), CannotReadReason(path).c_str());
  }

  // The name comes last, so that the columns stay aligned whatever the names' lengths and
  // encodings, with its control bytes escaped, so that the table is what the package holds.
  const zorva::CompactCatalogue& records = package.records;
  std::printf("%-4s  %12s  %12s  %7s  %s\n", "kind", "stored", "declared", "ratio", "name");
  for (uint32_t r = 0; r < records.directoryCount(); ++r) {
    std::printf("%-4s  %12s  %12s  %7s  %s\n", "dir", "-", "-", "-",
                Printable(records.Name(r)).c_str());
  }
  uint64_t declaredTotal = 0;
  uint64_t storedTotal = 0;
  // Distinct extents (position, size), sorted afterwards: a few bytes a record.
  std::vector<std::pair<uint32_t, uint32_t>> members;
  members.reserve(records.fileCount());
  for (uint32_t r = records.directoryCount(); r < records.count(); ++r) {
    uint32_t declared = 0;
    const bool known = package.DeclaredSize(r, declared);
    char declaredText[16] = "?";
    if (known) std::snprintf(declaredText, sizeof declaredText, "%lu", (unsigned long)declared);
    std::printf("%-4s  %12lu  %12s  %7s  %s\n", "file", (unsigned long)records.Size(r),
                declaredText, known ? Ratio(records.Size(r), declared).c_str() : "?",
                Printable(records.Name(r)).c_str());
    if (known) declaredTotal += declared;
    uint32_t position = 0;
    if (!package.MemberPosition(r, position)) position = UINT32_MAX;
    members.push_back({position, records.Size(r)});
  }
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  for (const auto& member : members) storedTotal += member.second;
  const size_t memberCount = members.size();
  std::vector<std::pair<uint32_t, uint32_t>>().swap(members);  // given back before the plan
  std::printf("%s, %s in %s; %llu bytes stored, %llu declared (%s); package %llu bytes\n",
              Count(records.directoryCount(), "directory", "directories").c_str(),
              Count(records.fileCount(), "file", "files").c_str(),
              Count(memberCount, "member", "members").c_str(), (unsigned long long)storedTotal,
              (unsigned long long)declaredTotal, Ratio(storedTotal, declaredTotal).c_str(),
              (unsigned long long)package.fileSize());
  if (!package.wellFormed()) {
    return Fail("%s: %s", path.c_str(), DescribeCatalogueError(package.catalogue).c_str());
  }
  const uint64_t unpacked = UnpackedBytes(package);
  std::printf("unpacks to %llu bytes\n", (unsigned long long)unpacked);
  WarnIfFarBeyond(path, package, unpacked);
  // What the launcher does not stage as it stands, in its order (directories first), and the
  // names too long for a temporary folder of common length.
  if (!package.MakePlan()) return EXIT_FAILED;
  const zorva::UnpackPlan& plan = package.plan();
  for (uint32_t r = 0; r < records.count(); ++r) {
    std::string what = FateText(plan, records, r);
    if (what.empty()) what = LongNameWarning(records.Name(r), plan.IsDirectory(r));
    if (!what.empty()) {
      Warn("%s: %s: warning: %s", path.c_str(), ShownName(plan, records, r).c_str(), what.c_str());
    }
  }
  return 0;
}

}  // namespace qpk
