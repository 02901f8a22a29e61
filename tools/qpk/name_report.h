// Stored names as qpk shows them, and what qpk says of the records the launcher passes over.
#pragma once

#include <cstddef>
#include <string>

#include "package/name_rules.h"
#include "package/pack_entry.h"

namespace qpk {

// The launcher joins the temporary folder, a work directory's name and a stored name in one
// 260-byte buffer. Names are checked against a temporary folder of this many bytes (its
// trailing separator included) ...
constexpr size_t ASSUMED_TEMP_FOLDER_LENGTH = 64;
// ... and work directory names of this length: "latmp<n>.tmp" and "ZorviInst<n>" are both 9
// bytes and the number, taken as up to two digits.
constexpr size_t WORK_DIR_NAME_LENGTH = 9 + 2;

// A stored name (or any path) with every byte below 32 and 127 written as \xNN, so that no
// control byte reaches the terminal ("\r\x1b[K" could hide the name before it).
std::string Printable(const std::string& name);

// Why the launcher passes a record over, as qpk says it.
std::string PassOverText(zorva::PassOverReason reason, bool isDirectory);

// The longest path the launcher builds for a stored name under a temporary folder of
// `tempFolderLength` bytes: the work directory, the name and, for a directory, its listing's
// pattern.
size_t LauncherPathLength(size_t tempFolderLength, const std::string& name, bool isDirectory);

// What of a record the launcher passes over whatever the temporary folder, for qpk verify and
// list: a name it does not store as it stands, a case twin of an earlier record (`twins` is fed
// every record in the launcher's order, directories first), or a name too long even under the
// shortest temporary folder ("C:\"). "" when the launcher takes it.
std::string LauncherPassesOver(const zorva::PackEntry& entry, bool isDirectory,
                               zorva::CaseTwins& twins);

// A warning for a name the launcher passes over under a temporary folder of
// ASSUMED_TEMP_FOLDER_LENGTH bytes, or "".
std::string LongNameWarning(const std::string& name, bool isDirectory);

}  // namespace qpk
