#include "tools/qpk/unpacked_size.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/host_system.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"

namespace qpk {
namespace {

// The directory that holds a stored name: everything before its last backslash ("" for the
// root).
std::string_view Parent(std::string_view name) {
  const size_t last = name.find_last_of('\\');
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last);
}

}  // namespace

uint64_t UnpackedBytes(const PackageFile& package) {
  if (!package.wellFormed()) return 0;
  // The directories the launcher creates, in record order, one level each.
  zorva::CaseTwins twins(package.directories.Count() + package.files.Count());
  std::unordered_set<std::string_view> created = {std::string_view()};
  for (const zorva::PackEntry* e = package.directories.head; e != nullptr; e = e->next) {
    if (LauncherPassesOver(*e, true, twins).empty() && created.count(Parent(e->name)) != 0) {
      created.insert(e->name);
    }
  }
  // The files it stages: in a directory it created, not where a directory stands.
  std::vector<const zorva::PackEntry*> staged;
  for (const zorva::PackEntry* e = package.files.head; e != nullptr; e = e->next) {
    if (LauncherPassesOver(*e, false, twins).empty() && created.count(Parent(e->name)) != 0 &&
        created.count(e->name) == 0) {
      staged.push_back(e);
    }
  }
  // Of the records of one name, the last one's member is the file decoded.
  std::stable_sort(staged.begin(), staged.end(),
                   [](const zorva::PackEntry* a, const zorva::PackEntry* b) {
                     return std::strcmp(a->name, b->name) < 0;
                   });
  uint64_t total = 0;
  for (size_t i = 0; i < staged.size(); ++i) {
    if (i + 1 < staged.size() && std::strcmp(staged[i]->name, staged[i + 1]->name) == 0) continue;
    uint32_t declared = 0;
    if (package.DeclaredSize(*staged[i], declared)) total += declared;
  }
  return total;
}

void WarnIfFarBeyond(const std::string& path, const PackageFile& package, uint64_t unpacked) {
  const uint64_t own = package.fileSize();
  if (own == 0 || unpacked / FAR_BEYOND_RATIO <= own) return;
  Warn(
      "%s: warning: unpacks to %llu bytes, %llu times its own %llu: its records share members "
      "that declare far more than they hold",
      path.c_str(), (unsigned long long)unpacked, (unsigned long long)(unpacked / own),
      (unsigned long long)own);
}

int CheckRoomToExtract(const std::string& packagePath, const std::string& dest) {
  PackageFile package;
  if (!package.Open(packagePath) || !package.wellFormed()) return -1;
  const uint64_t unpacked = UnpackedBytes(package);
  // DEST may not exist yet: what it will be made in holds it.
  std::filesystem::path where = dest;
  std::error_code error;
  while (!std::filesystem::exists(where, error)) {
    std::filesystem::path parent = where.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == where) break;
    where = parent;
  }
  uint64_t free = 0;
  uint32_t systemError = 0;
  if (!zorva::platform::FreeSpaceAt(where.string().c_str(), free, systemError)) {
    char reason[256];
    zorva::platform::SystemErrorText(systemError, reason, sizeof reason);
    Warn("warning: %s: cannot tell the free space there: %s", Printable(where.string()).c_str(),
         reason);
    return -1;
  }
  if (unpacked <= free) return -1;
  return Fail("%s: unpacks to %llu bytes, more than the %llu bytes free at %s; nothing extracted",
              packagePath.c_str(), (unsigned long long)unpacked, (unsigned long long)free,
              Printable(where.string()).c_str());
}

}  // namespace qpk
