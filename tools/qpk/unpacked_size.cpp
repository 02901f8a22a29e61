/*
 * Adds up what a package would unpack to and compares that with the package's own size and with
 * the free space at the destination. The sum rests on the sizes that members declare in their
 * first four bytes, so nothing is decoded.
 */
#include "tools/qpk/unpacked_size.h"

#include <filesystem>

#include "platform/host_system.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"

namespace qpk {

uint64_t UnpackedBytes(PackageFile& package) {
  if (!package.wellFormed() || !package.MakePlan()) return 0;
  // The files the launcher stages, each name once: of the records of one name, the plan stages
  // the last.
  uint64_t total = 0;
  for (uint32_t r = package.records.directoryCount(); r < package.records.count(); ++r) {
    uint32_t declared = 0;
    if (package.plan().Staged(r) && package.DeclaredSize(r, declared)) total += declared;
  }
  return total;
}

void WarnIfFarBeyond(const std::string& path, const PackageFile& package, uint64_t unpacked) {
  const uint64_t own = package.fileSize();
  // Dividing avoids the overflow that own times the ratio could meet, and the test for 0 also
  // guards the division in the message.
  if (own == 0 || unpacked / FAR_BEYOND_RATIO <= own) return;
  Warn(
      "%s: warning: unpacks to %llu bytes, %llu times its own %llu: its records share members "
      "that declare far more than they hold",
      path.c_str(), (unsigned long long)unpacked, (unsigned long long)(unpacked / own),
      (unsigned long long)own);
}

int CheckRoomToExtract(const std::string& packagePath, const std::string& dest) {
  PackageFile package;
  // -1 means no objection from this check; otherwise the result is the status that Fail returns.
  if (!package.Open(packagePath) || !package.wellFormed()) return -1;
  const uint64_t unpacked = UnpackedBytes(package);
  // DEST may not exist yet: what it will be made in holds it.
  std::filesystem::path where = dest;
  std::error_code error;
  // Climbs to the nearest existing folder: "out/a" goes to "out", then ".". A root is its own
  // parent, which ends the loop.
  while (!std::filesystem::exists(where, error)) {
    std::filesystem::path parent = where.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == where) break;
    where = parent;
  }
  uint64_t free = 0;
  uint32_t systemError = 0;
  if (!zorva::platform::FreeSpaceAt(where.string().c_str(), free, systemError)) {
    Warn("warning: %s: cannot tell the free space there: %s", Printable(where.string()).c_str(),
         SystemReason(systemError).c_str());
    return -1;
  }
  if (unpacked <= free) return -1;
  return Fail("%s: unpacks to %llu bytes, more than the %llu bytes free at %s; nothing extracted",
              packagePath.c_str(), (unsigned long long)unpacked, (unsigned long long)free,
              Printable(where.string()).c_str());
}

}  // namespace qpk
