#include "tools/qpk/name_report.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace qpk {
namespace {

// The shortest temporary folder there is, a drive's root ("C:\"), and the shortest work
// directory name ("latmp0.tmp").
constexpr size_t SHORTEST_TEMP_FOLDER_LENGTH = 3;
constexpr size_t SHORTEST_WORK_DIR_NAME_LENGTH = 10;

unsigned long long ULL(size_t n) {
  return n;
}

}  // namespace

std::string Printable(const std::string& name) {
  std::string shown;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string PassOverText(zorva::PassOverReason reason, bool isDirectory) {
  switch (reason) {
    case zorva::PassOverReason::kNone:
      break;
    case zorva::PassOverReason::kUnsafeName:
      return "name leads outside the tree";
    case zorva::PassOverReason::kDeviceName:
      return "a component is a device name on Windows (CON, PRN, AUX, NUL, COM0-9, LPT0-9), "
             "which would take the file's bytes";
    case zorva::PassOverReason::kForbiddenCharacter:
      return "a component holds a character that Windows file names cannot hold "
             "(< > : \" | ? * or a control byte)";
    case zorva::PassOverReason::kTrailingDotOrSpace:
      return "a component ends in a dot or a space, which Windows drops, so the name would "
             "mean another file";
    case zorva::PassOverReason::kCaseTwin:
      return "differs only in letter case from an earlier record; Windows would keep one of them";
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

std::string LauncherPassesOver(const zorva::PackEntry& entry, bool isDirectory,
                               zorva::CaseTwins& twins) {
  const zorva::PassOverReason reason = zorva::CheckEntryName(entry.name);
  if (reason != zorva::PassOverReason::kNone) return PassOverText(reason, isDirectory);
  if (const char* twin = twins.Take(entry.name)) {
    const std::string name = entry.name;
    const size_t length = std::strlen(twin);
    return (length == name.size()
                ? std::string("differs")
                : "its directory " + Printable(name.substr(0, length)) + " differs") +
           " only in letter case from the earlier " + Printable(twin) +
           "; Windows would keep one of them";
  }
  const size_t shortest = SHORTEST_TEMP_FOLDER_LENGTH + SHORTEST_WORK_DIR_NAME_LENGTH +
                          std::strlen(entry.name) +
                          (isDirectory ? zorva::platform::LIST_PATTERN_LENGTH : 0);
  if (shortest > zorva::platform::PATH_BUFFER_SIZE - 1) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "even under the shortest temporary folder (\"C:\\\") the launcher's path would "
                  "have %llu bytes, more than 259",
                  ULL(shortest));
    return text;
  }
  return "";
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
