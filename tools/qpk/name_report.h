// Stored names as qpk shows them, and what qpk says of the records the launcher passes over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/name_rules.h"
#include "package/pack_entry.h"
#include "package/unpack_plan.h"
#include "platform/setup_files.h"

namespace qpk {

// The launcher joins the temporary folder, a work directory's name and a stored name in one
// 260-byte buffer. Names are checked against a temporary folder of this many bytes (its
// trailing separator included) ...
constexpr size_t ASSUMED_TEMP_FOLDER_LENGTH = 64;
// ... and work directory names of this length: the longer of the two forms ("latmp<n>.tmp",
// "ZorviInst<n>") with a number of up to two digits.
constexpr size_t WorkDirNameLength(const zorva::WorkDirName& form, size_t digits) {
  return std::char_traits<char>::length(form.prefix) + digits +
         std::char_traits<char>::length(form.suffix);
}
constexpr size_t WORK_DIR_NAME_LENGTH = std::max(WorkDirNameLength(zorva::INSTALL_DIR_NAME, 2),
                                                 WorkDirNameLength(zorva::STAGING_DIR_NAME, 2));

// How qpk folds letter case in stored names, whatever system it runs on: Windows-1252's, a
// Western system's (platform/case_fold.h), so that pack, bundle, list, verify and extract decide
// alike. A table of 256 bytes, made on the first call.
const uint8_t* QpkCaseFold();

// Whether two names are one on Windows: their bytes the same through QpkCaseFold.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// A stored name (or any path) with every byte below 32 and 127 written as \xNN, so that no
// control byte reaches the terminal ("\r\x1b[K" could hide the name before it).
std::string Printable(const std::string& name);

// Why the launcher passes a record over, as qpk says it.
std::string PassOverText(zorva::PassOverReason reason, bool isDirectory);

// The longest path the launcher builds for a stored name under a temporary folder of
// `tempFolderLength` bytes: the work directory, the name and, for a directory, its listing's
// pattern.
size_t LauncherPathLength(size_t tempFolderLength, const std::string& name, bool isDirectory);

// The shortest temporary folder there is, a drive's root ("C:\"), and the shortest work
// directory name ("latmp0.tmp", "ZorviInst0"): what the launcher passes over even there, it
// passes over everywhere. qpk's plan of the launcher's work is made under this staging root.
constexpr size_t SHORTEST_TEMP_FOLDER_LENGTH = 3;
constexpr size_t SHORTEST_WORK_DIR_NAME_LENGTH = std::min(
    WorkDirNameLength(zorva::INSTALL_DIR_NAME, 1), WorkDirNameLength(zorva::STAGING_DIR_NAME, 1));
constexpr size_t SHORTEST_STAGING_ROOT_LENGTH =
    SHORTEST_TEMP_FOLDER_LENGTH + SHORTEST_WORK_DIR_NAME_LENGTH;

// A stored name with every byte outside printable ASCII written as \xNN (for the names whose
// bytes matter in a message, case twins of the code page: "\xC9.txt", "\xE9.txt").
std::string PrintableBytes(const std::string& name);

// The name of a record as a message shows it: PrintableBytes for a case twin, else Printable.
std::string ShownName(const zorva::UnpackPlan& plan, const zorva::CatalogueNames& names,
                      uint32_t record);

// What the launcher does with a record that it does not stage as it stands, as qpk says it, for
// qpk verify and list ("" for a staged record): a name it does not store as it stands, a case
// twin of an earlier record, a name too long even under the shortest temporary folder, a record
// whose directory it has not made, one that a later record replaces.
std::string FateText(const zorva::UnpackPlan& plan, const zorva::CatalogueNames& names,
                     uint32_t record);

// A warning for a name the launcher passes over under a temporary folder of
// ASSUMED_TEMP_FOLDER_LENGTH bytes, or "".
std::string LongNameWarning(const std::string& name, bool isDirectory);

}  // namespace qpk
