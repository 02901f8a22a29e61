// qpk list: the catalogue as a table, and totals.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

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
  std::printf("%-4s  %12s  %12s  %7s  %s\n", "kind", "stored", "declared", "ratio", "name");
  uint64_t directories = 0;
  for (const zorva::PackEntry* e = package.directories.head; e != nullptr; e = e->next) {
    std::printf("%-4s  %12s  %12s  %7s  %s\n", "dir", "-", "-", "-", Printable(e->name).c_str());
    ++directories;
  }
  uint64_t files = 0;
  uint64_t declaredTotal = 0;
  uint64_t storedTotal = 0;
  std::set<std::pair<uint32_t, uint32_t>> members;  // distinct extents (position, size)
  for (const zorva::PackEntry* e = package.files.head; e != nullptr; e = e->next) {
    ++files;
    uint32_t declared = 0;
    const bool known = package.DeclaredSize(*e, declared);
    char declaredText[16] = "?";
    if (known) std::snprintf(declaredText, sizeof declaredText, "%lu", (unsigned long)declared);
    std::printf("%-4s  %12lu  %12s  %7s  %s\n", "file", (unsigned long)e->size, declaredText,
                known ? Ratio(e->size, declared).c_str() : "?", Printable(e->name).c_str());
    if (known) declaredTotal += declared;
    uint32_t position = 0;
    if (!package.MemberPosition(*e, position)) position = UINT32_MAX;
    if (members.insert({position, e->size}).second) storedTotal += e->size;
  }
  std::printf("%s, %s in %s; %llu bytes stored, %llu declared (%s); package %llu bytes\n",
              Count(directories, "directory", "directories").c_str(),
              Count(files, "file", "files").c_str(),
              Count(members.size(), "member", "members").c_str(), (unsigned long long)storedTotal,
              (unsigned long long)declaredTotal, Ratio(storedTotal, declaredTotal).c_str(),
              (unsigned long long)package.fileSize());
  if (!package.wellFormed()) {
    return Fail("%s: %s", path.c_str(), DescribeCatalogueError(package.catalogue).c_str());
  }
  const uint64_t unpacked = UnpackedBytes(package);
  std::printf("unpacks to %llu bytes\n", (unsigned long long)unpacked);
  WarnIfFarBeyond(path, package, unpacked);
  // The records the launcher passes over, in its order (directories first), and the names too
  // long for a temporary folder of common length.
  zorva::CaseTwins twins(package.directories.Count() + package.files.Count());
  auto warnOf = [&](const zorva::EntryList& list, bool isDirectory) {
    for (const zorva::PackEntry* e = list.head; e != nullptr; e = e->next) {
      std::string what = LauncherPassesOver(*e, isDirectory, twins);
      if (!what.empty()) {
        what += "; the launcher passes it over";
      } else {
        what = LongNameWarning(e->name, isDirectory);
      }
      if (!what.empty()) {
        Warn("%s: %s: warning: %s", path.c_str(), Printable(e->name).c_str(), what.c_str());
      }
    }
  };
  warnOf(package.directories, true);
  warnOf(package.files, false);
  return 0;
}

}  // namespace qpk
