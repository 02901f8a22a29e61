#include "package/unpack_package.h"

#include "package/catalogue_reader.h"
#include "package/expand_tree.h"
#include "package/name_rules.h"
#include "platform/platform.h"
#include "platform/work_dirs.h"

namespace zorva {
namespace {

// Members are copied through one buffer of this size, in whole blocks and one partial block:
// under Wine every read or write call costs a few microseconds whatever its size, so a member
// of the usual few tens of KB goes in one read and one write.
constexpr uint32_t COPY_BLOCK_SIZE = 64 * 1024;

void PassOver(UnpackObserver* observer, const PackEntry& entry, bool isDirectory,
              PassOverReason reason) {
  if (observer != nullptr) observer->EntryPassedOver(entry, isDirectory, reason);
}

size_t Count(const EntryList& list) {
  size_t count = 0;
  for (const PackEntry* entry = list.head; entry != nullptr; entry = entry->next) ++count;
  return count;
}

// Why an entry's name is not unpacked: a name that leads outside the staging directory, that
// Windows would take for a device or for another file, or that differs only in letter case from
// an earlier record's (Windows would make one file of both, so the later is passed over, unlike
// a record of exactly the same name, which replaces the earlier).
PassOverReason CheckName(const PackEntry& entry, CaseTwins& twins) {
  const PassOverReason reason = CheckEntryName(entry.name);
  if (reason != PassOverReason::kNone) return reason;
  return twins.Take(entry.name) != nullptr ? PassOverReason::kCaseTwin : PassOverReason::kNone;
}

// Creates the catalogue's directories in record order, one level each: a directory listed
// before its parent is not created. Nor is one whose path is too long to be listed: nothing in
// it could be expanded, and it would keep the staging directory from being removed.
void StageDirectories(const char* stagingDir, const EntryList& directories, CaseTwins& twins,
                      UnpackObserver* observer) {
  for (const PackEntry* entry = directories.head; entry != nullptr; entry = entry->next) {
    char path[platform::PATH_BUFFER_SIZE];
    const PassOverReason reason = CheckName(*entry, twins);
    if (reason != PassOverReason::kNone) {
      PassOver(observer, *entry, true, reason);
    } else if (!JoinEntryPath(path, stagingDir, entry->name) || !platform::IsListablePath(path)) {
      PassOver(observer, *entry, true, PassOverReason::kPathTooLong);
    } else {
      platform::MakeDirectory(path);
    }
  }
}

// Copies every file record's member into a staging file of its name. Each record creates or
// empties its file, so a later record of the same name replaces an earlier one; each copy seeks
// to its own member, so the order of the members does not matter.
void StageFiles(const char* stagingDir, const EntryList& files, uint64_t dataStart,
                std::FILE* package, CaseTwins& twins, UnpackObserver* observer) {
  for (const PackEntry* entry = files.head; entry != nullptr; entry = entry->next) {
    char path[platform::PATH_BUFFER_SIZE];
    const PassOverReason reason = CheckName(*entry, twins);
    if (reason != PassOverReason::kNone) {
      PassOver(observer, *entry, false, reason);
      continue;
    }
    if (!JoinEntryPath(path, stagingDir, entry->name)) {
      PassOver(observer, *entry, false, PassOverReason::kPathTooLong);
      continue;
    }
    ExtractStatus status =
        ExtractMember(path, package, MemberPosition(dataStart, *entry), entry->size);
    if (observer != nullptr) observer->MemberStaged(*entry, status);
  }
}

}  // namespace

ExtractStatus ExtractMember(const char* memberPath, std::FILE* package, int32_t position,
                            uint32_t size) {
  platform::File member;
  if (!member.CreateToWrite(memberPath)) return ExtractStatus::kCannotCreate;
  ExtractStatus status = ExtractStatus::kOk;
  if (position < 0 || std::fseek(package, long(position), SEEK_SET) != 0) {
    status = ExtractStatus::kBadPosition;
  } else {
    char buffer[COPY_BLOCK_SIZE];
    uint32_t left = size;
    while (left > 0) {
      uint32_t block = left < COPY_BLOCK_SIZE ? left : COPY_BLOCK_SIZE;
      size_t got = std::fread(buffer, 1, block, package);
      if (got > 0 && !member.Write(buffer, uint32_t(got))) status = ExtractStatus::kWriteError;
      if (got != block) {
        // The package ends inside the member: what exists is staged, and the copy stops.
        if (status == ExtractStatus::kOk) status = ExtractStatus::kPastEnd;
        break;
      }
      left -= block;
    }
  }
  if (!member.Close() && status == ExtractStatus::kOk) status = ExtractStatus::kWriteError;
  return status;
}

int UnpackPackage(const char* packagePath, const char* installDir) {
  return UnpackPackageTo(packagePath, installDir, nullptr);
}

int UnpackPackageTo(const char* packagePath, const char* destDir, UnpackObserver* observer) {
  // CreateStagingDir writes nothing when there is no usable temporary folder: an empty root
  // then means that nothing may be staged and nothing removed.
  char stagingDir[platform::PATH_BUFFER_SIZE];
  stagingDir[0] = 0;
  CreateStagingDir(stagingDir);
  const bool haveStaging = stagingDir[0] != 0;
  if (observer != nullptr) observer->StagingDirMade(haveStaging ? stagingDir : nullptr);

  std::FILE* package = std::fopen(packagePath, "rb");
  if (package == nullptr) {
    if (haveStaging) RemoveTree(stagingDir);
    return 0;
  }
  {
    EntryList directories;
    EntryList files;
    // The whole catalogue is read before anything is created: every member's position counts
    // from the data area's start, which is known only after the last record. A catalogue that
    // cannot be read whole is not acted on at all.
    const CatalogueResult catalogue = ReadCatalogue(package, directories, files);
    if (observer != nullptr) observer->CatalogueRead(catalogue);
    const bool act = haveStaging && catalogue.status == CatalogueStatus::kOk;
    if (act) {
      CaseTwins twins(Count(directories) + Count(files));
      StageDirectories(stagingDir, directories, twins, observer);
      StageFiles(stagingDir, files, catalogue.dataStart, package, twins, observer);
    }
    std::fclose(package);
    if (act) ExpandTree(stagingDir, destDir, observer);
  }
  if (haveStaging) RemoveTree(stagingDir);
  return 1;
}

}  // namespace zorva
