#include "tools/qpk/name_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/case_fold.h"
#include "platform/platform.h"

namespace qpk {
namespace {

unsigned long long ULL(size_t n) {
  return n;
}

// `name` with every control byte (below 32, and 127) written as \xNN, and with `high` every byte
// above 127 as well.
std::string Escaped(const std::string& name, bool high) {
  std::string shown;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || (high && byte > 127)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

const uint8_t* QpkCaseFold() {
  static const struct Fold {
    Fold() { zorva::platform::Windows1252CaseFold(table); }
    uint8_t table[zorva::platform::CASE_FOLD_SIZE];
  } fold;
  return fold.table;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const uint8_t* fold = QpkCaseFold();
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold[uint8_t(a[i])] != fold[uint8_t(b[i])]) return false;
  }
  return true;
}

std::string Printable(const std::string& name) {
  return Escaped(name, false);
}

std::string PassOverText(zorva::PassOverReason reason, bool isDirectory) {
  switch (reason) {
    case zorva::PassOverReason::kNone:
      break;
    case zorva::PassOverReason::kUnsafeName:
      return "name leads outside the tree";
    case zorva::PassOverReason::kDeviceName:
      return std::string("a component is a device name on Windows (") + zorva::DEVICE_NAMES_TEXT +
             "), which would take the file's bytes";
    case zorva::PassOverReason::kForbiddenCharacter:
      return "a component holds a character that Windows file names cannot hold "
             "(< > : \" | ? * or a control byte)";
    case zorva::PassOverReason::kTrailingDotOrSpace:
      return "a component ends in a dot or a space, which Windows drops, so the name would "
             "mean another file";
    case zorva::PassOverReason::kShortNameAlias:
      return "a component has the shape of a short (8.3) name and holds a '~'; Windows may take "
             "it for the short name of another file and write over that file";
    case zorva::PassOverReason::kCaseTwin:
      return "differs only in letter case from an earlier record; Windows would keep one of them";
    case zorva::PassOverReason::kNoParent:
      return isDirectory ? "no earlier directory record for its parent; the launcher cannot "
                           "create it"
                         : "no directory record for its directory; the launcher skips it";
    case zorva::PassOverReason::kNameOfDirectory:
      return "a directory of the same name exists; the launcher skips the file";
    case zorva::PassOverReason::kReplaced:
      return "a later record of the same name replaces it";
    case zorva::PassOverReason::kRepeated:
      return "the same directory as an earlier record";
    case zorva::PassOverReason::kPathTooLong:
      return isDirectory ? "its path in the staging directory would pass 255 bytes, too long "
                           "for a directory to be listed"
                         : "its path in the staging directory would pass 259 bytes";
  }
  return "";
}

size_t LauncherPathLength(size_t tempFolderLength, const std::string& name, bool isDirectory) {
  return tempFolderLength + WORK_DIR_NAME_LENGTH + name.size() +
         (isDirectory ? zorva::platform::LIST_PATTERN_LENGTH : 0);
}

std::string PrintableBytes(const std::string& name) {
  return Escaped(name, true);
}

std::string ShownName(const zorva::UnpackPlan& plan, const zorva::CatalogueNames& names,
                      uint32_t record) {
  return plan.Fate(record) == zorva::PassOverReason::kCaseTwin ? PrintableBytes(names.Name(record))
                                                               : Printable(names.Name(record));
}

std::string FateText(const zorva::UnpackPlan& plan, const zorva::CatalogueNames& names,
                     uint32_t record) {
  const bool isDirectory = plan.IsDirectory(record);
  const std::string name = names.Name(record);
  const zorva::PassOverReason fate = plan.Fate(record);
  const std::string passedOver = "; the launcher passes it over";
  switch (fate) {
    case zorva::PassOverReason::kNone:
      return "";
    case zorva::PassOverReason::kCaseTwin: {
      const uint32_t earlier = plan.EarlierOf(record);
      const std::string twin = earlier == zorva::UnpackPlan::NONE ? "?" : names.Name(earlier);
      return (twin.size() == name.size()
                  ? std::string("differs")
                  : "its directory " + PrintableBytes(name.substr(0, twin.size())) + " differs") +
             " only in letter case from the earlier " + PrintableBytes(twin) +
             "; Windows would keep one of them" + passedOver;
    }
    case zorva::PassOverReason::kPathTooLong: {
      const size_t shortest = SHORTEST_STAGING_ROOT_LENGTH + name.size() +
                              (isDirectory ? zorva::platform::LIST_PATTERN_LENGTH : 0);
      char text[160];
      std::snprintf(text, sizeof text,
                    "even under the shortest temporary folder (\"C:\\\") the launcher's path "
                    "would have %llu bytes, more than 259",
                    ULL(shortest));
      return text + passedOver;
    }
    case zorva::PassOverReason::kNoParent:
    case zorva::PassOverReason::kNameOfDirectory:
    case zorva::PassOverReason::kReplaced:
    case zorva::PassOverReason::kRepeated:
      return PassOverText(fate, isDirectory);
    default:
      return PassOverText(fate, isDirectory) + passedOver;
  }
}

std::string LongNameWarning(const std::string& name, bool isDirectory) {
  const size_t length = LauncherPathLength(ASSUMED_TEMP_FOLDER_LENGTH, name, isDirectory);
  if (length <= zorva::platform::PATH_BUFFER_SIZE - 1) return "";
  char text[200];
  std::snprintf(text, sizeof text,
                "under a temporary folder of %llu bytes the launcher's path would have %llu "
                "bytes, more than 259; the launcher would pass it over",
                ULL(ASSUMED_TEMP_FOLDER_LENGTH), ULL(length));
  return text;
}

}  // namespace qpk
