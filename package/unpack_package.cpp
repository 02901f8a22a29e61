#include "package/unpack_package.h"

#include <cstring>
#include <new>

#include "package/catalogue_reader.h"
#include "package/expand_tree.h"
#include "package/name_rules.h"
#include "package/unpack_plan.h"
#include "platform/case_fold.h"
#include "platform/staged_files.h"
#include "platform/work_dirs.h"

namespace zorva {
namespace {

using platform::CreateResult;
using platform::Directory;
using platform::PATH_BUFFER_SIZE;

// Members are copied through one buffer of this size, in whole blocks and one partial block:
// under Wine every read or write call costs a few microseconds whatever its size, so a member
// of the usual few tens of KB goes in one read and one write.
constexpr uint32_t COPY_BLOCK_SIZE = 64 * 1024;

// A stored name has at most this many components: 259 bytes, each component a separator and at
// least one byte.
constexpr size_t MAX_COMPONENTS = PATH_BUFFER_SIZE / 2;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A stored name's components (between backslashes or slashes; empty ones, as in "\a\\b", name
// no level of their own), copied out one after another, each with its zero.
struct Components {
  explicit Components(const char* name) {
    size_t used = 0;
    for (const char* p = name; *p != 0;) {
      while (IsSeparator(*p)) ++p;
      if (*p == 0) break;
      part[count++] = text + used;
      while (*p != 0 && !IsSeparator(*p)) text[used++] = *p++;
      text[used++] = 0;
    }
  }
  char text[PATH_BUFFER_SIZE + MAX_COMPONENTS];
  const char* part[MAX_COMPONENTS];
  size_t count = 0;
};

// The directories on a stored name's path, held open from the staging root down. Records that
// follow one another mostly share their directories, so each is opened once for all of them
// rather than once per record; and each is reached from its held parent, never by a path.
class StagingCursor {
 public:
  explicit StagingCursor(Directory& root) : root_(root) {}

  // Holds the directory of every component of `parts` but the last, and gives it; null when one
  // on the way is not there (a directory listed before its parent, or none recorded).
  Directory* ParentOf(const Components& parts) {
    if (parts.count == 0) return nullptr;
    const size_t wanted = parts.count - 1;
    size_t same = 0;
    while (same < depth_ && same < wanted && std::strcmp(names_[same], parts.part[same]) == 0) {
      ++same;
    }
    Cut(same);
    while (depth_ < wanted) {
      if (!At(depth_).OpenDirectoryIn(parts.part[depth_], held_[depth_])) return nullptr;
      Push(parts.part[depth_]);
    }
    return &At(depth_);
  }

  // Takes over `child`, just made as the last component of `parts` in ParentOf's directory, as
  // the next level: the records after a directory's are often in it.
  void Descend(const Components& parts, Directory& child) {
    if (depth_ + 1 != parts.count || depth_ >= MAX_COMPONENTS) return;
    held_[depth_] = static_cast<Directory&&>(child);
    Push(parts.part[depth_]);
  }

  // Lets go of every held directory (the expansion and the removal come after).
  void Release() { Cut(0); }

 private:
  // The root at level 0, the held directories below it.
  Directory& At(size_t level) { return level == 0 ? root_ : held_[level - 1]; }
  // Names are copied, since a record's components go with it.
  void Push(const char* name) {
    const size_t start = depth_ == 0 ? 0 : ends_[depth_ - 1];
    const size_t length = std::strlen(name) + 1;
    std::memcpy(copy_ + start, name, length);  // fits: the components of one stored name
    names_[depth_] = copy_ + start;
    ends_[depth_] = start + length;
    ++depth_;
  }
  void Cut(size_t level) {
    while (depth_ > level) {
      --depth_;
      held_[depth_].Close();
    }
  }

  Directory& root_;
  Directory held_[MAX_COMPONENTS];  // held_[i] is the directory of component i
  const char* names_[MAX_COMPONENTS] = {};
  size_t ends_[MAX_COMPONENTS] = {};  // where each level's name ends in copy_
  char copy_[PATH_BUFFER_SIZE + MAX_COMPONENTS];
  size_t depth_ = 0;
};

void PassOver(UnpackObserver* observer, const PackEntry& entry, bool isDirectory,
              PassOverReason reason) {
  if (observer != nullptr) observer->EntryPassedOver(entry, isDirectory, reason);
}

// The launcher's catalogue: one PackEntry for each record in the two lists, and every entry by
// its record number (the directories first) for the plan.
class EntryCatalogue : public CatalogueRecords {
 public:
  EntryCatalogue() = default;
  ~EntryCatalogue() { delete[] entries_; }
  EntryCatalogue(const EntryCatalogue&) = delete;
  EntryCatalogue& operator=(const EntryCatalogue&) = delete;

  CatalogueResult Read(platform::File& package) override {
    CatalogueResult result = ReadCatalogue(package, directories_, files_);
    directoryCount_ = uint32_t(directories_.Count());
    fileCount_ = uint32_t(files_.Count());
    const size_t count = size_t(directoryCount_) + fileCount_;
    entries_ = new (std::nothrow) const PackEntry*[count > 0 ? count : 1];
    if (entries_ == nullptr) {
      directoryCount_ = fileCount_ = 0;
      result.status = CatalogueStatus::kOutOfMemory;
      return result;
    }
    size_t n = 0;
    const EntryList* const lists[] = {&directories_, &files_};
    for (const EntryList* list : lists) {
      for (const PackEntry* entry = list->head; entry != nullptr; entry = entry->next) {
        entries_[n++] = entry;
      }
    }
    return result;
  }
  uint32_t DirectoryCount() const override { return directoryCount_; }
  uint32_t FileCount() const override { return fileCount_; }
  const PackEntry& Entry(uint32_t record, PackEntry&) const override { return *entries_[record]; }
  const char* Name(uint32_t record) const override { return entries_[record]->name; }

 private:
  EntryList directories_;
  EntryList files_;
  const PackEntry** entries_ = nullptr;
  uint32_t directoryCount_ = 0;
  uint32_t fileCount_ = 0;
};

// Creates the catalogue's directories that the plan stages, in record order, one level each (a
// directory listed before its parent, one whose path is too long to be listed and every other
// one the plan passes over are told of and not made).
void StageDirectories(StagingCursor& cursor, const UnpackPlan& plan,
                      const CatalogueRecords& records, UnpackObserver* observer) {
  PackEntry scratch;
  for (uint32_t r = 0; r < plan.directoryCount(); ++r) {
    const PackEntry& entry = records.Entry(r, scratch);
    if (!plan.Staged(r)) {
      PassOver(observer, entry, true, plan.Fate(r));
      continue;
    }
    const Components parts(entry.name);
    Directory* parent = cursor.ParentOf(parts);
    if (parent == nullptr) continue;
    Directory child;
    if (parent->CreateDirectoryIn(parts.part[parts.count - 1], child) == CreateResult::kCreated) {
      cursor.Descend(parts, child);
    }
  }
}

// Copies the member of every file record that the plan stages into a staging file of its name
// (of the records of one name, the plan stages the last); each copy seeks to its own member, so
// the order of the members does not matter.
void StageFiles(StagingCursor& cursor, const UnpackPlan& plan, const CatalogueRecords& records,
                uint64_t dataStart, platform::File& package, platform::StagedFiles& staged,
                UnpackObserver* observer) {
  PackEntry scratch;
  const uint32_t end = plan.directoryCount() + plan.fileCount();
  for (uint32_t r = plan.directoryCount(); r < end; ++r) {
    const PackEntry& entry = records.Entry(r, scratch);
    if (!plan.Staged(r)) {
      PassOver(observer, entry, false, plan.Fate(r));
      continue;
    }
    const Components parts(entry.name);
    Directory* parent = cursor.ParentOf(parts);
    uint32_t error = 0;
    const ExtractStatus status =
        parent == nullptr
            ? ExtractStatus::kCannotCreate
            : ExtractMember(*parent, parts.part[parts.count - 1], package,
                            MemberPosition(dataStart, entry), entry.size, error, staged);
    if (observer != nullptr) observer->MemberStaged(entry, status, error);
  }
}

}  // namespace

ExtractStatus ExtractMember(Directory& directory, const char* name, platform::File& package,
                            int32_t position, uint32_t size, uint32_t& systemError,
                            platform::StagedFiles& staged) {
  systemError = 0;
  // Held for the expansion where there is room; otherwise staged as a plain file.
  platform::File member;
  if (!staged.Create(directory, name, member) &&
      directory.CreateFileIn(name, platform::FileCreation::kReplace, member) !=
          CreateResult::kCreated) {
    systemError = platform::LastSystemError();
    return ExtractStatus::kCannotCreate;
  }
  ExtractStatus status = ExtractStatus::kOk;
  if (position < 0 || !package.Seek(uint32_t(position))) {
    status = ExtractStatus::kBadPosition;
  } else {
    char buffer[COPY_BLOCK_SIZE];
    uint32_t left = size;
    while (left > 0) {
      const uint32_t block = left < COPY_BLOCK_SIZE ? left : COPY_BLOCK_SIZE;
      uint32_t got = 0;
      while (got < block) {
        const int32_t piece = package.Read(buffer + got, block - got);
        if (piece <= 0) break;
        got += uint32_t(piece);
      }
      if (got > 0 && !member.Write(buffer, got)) {
        systemError = platform::LastSystemError();
        status = ExtractStatus::kWriteError;
        break;
      }
      if (got != block) {
        // The package ends inside the member: what exists is staged, and the copy stops.
        status = ExtractStatus::kPastEnd;
        break;
      }
      left -= block;
    }
  }
  if (status != ExtractStatus::kWriteError && staged.Keep(member)) {
    return status;
  }
  if (!member.Close() && status != ExtractStatus::kWriteError) {
    systemError = platform::LastSystemError();
    status = ExtractStatus::kWriteError;
  }
  // Part of a member decodes into nothing but a wrong file: none is left to be expanded.
  if (status == ExtractStatus::kWriteError) directory.RemoveIn(name);
  return status;
}

int UnpackPackage(platform::File& package, Directory& installDir) {
  UnpackOptions options;
  options.stagingAccess = WorkDirAccess();
  return UnpackPackageTo(package, installDir, options, nullptr);
}

int UnpackPackageTo(platform::File& package, Directory& dest, const UnpackOptions& options,
                    UnpackObserver* observer, CatalogueRecords* given) {
  EntryCatalogue own;
  CatalogueRecords& records = given != nullptr ? *given : own;
  Directory staging;
  platform::PathBuffer stagingPath;
  const bool haveStaging =
      CreateWorkDir(options.stagingName, options.stagingAccess, staging, stagingPath);
  const uint32_t stagingError = haveStaging ? 0 : platform::LastSystemError();
  if (observer != nullptr) {
    observer->StagingDirMade(stagingPath.Empty() ? nullptr : stagingPath.Text(), haveStaging,
                             stagingError);
  }
  if (!package.IsOpen()) {
    RemoveTree(staging);
    return 0;
  }
  {
    // The whole catalogue is read before anything is created: every member's position counts
    // from the data area's start, which is known only after the last record. A catalogue that
    // cannot be read whole is not acted on at all.
    const CatalogueResult catalogue = records.Read(package);
    if (observer != nullptr) observer->CatalogueRead(catalogue);
    const bool act = haveStaging && catalogue.status == CatalogueStatus::kOk;
    if (act) {
      // What becomes of every record is decided first (unpack_plan.h), names compared as the
      // system's file names fold; without the memory for the plan nothing is staged.
      uint8_t fold[platform::CASE_FOLD_SIZE];
      platform::SystemCaseFold(fold);
      UnpackPlan plan;
      if (plan.Make(records, records.DirectoryCount(), records.FileCount(), staging.PathLength(),
                    fold)) {
        StagingCursor cursor(staging);
        platform::StagedFiles staged(plan.fileCount());
        StageDirectories(cursor, plan, records, observer);
        StageFiles(cursor, plan, records, catalogue.dataStart, package, staged, observer);
        cursor.Release();
        ExpandTree(staging, dest, observer, options.expand, &staged);
      }
    }
  }
  RemoveTree(staging);
  return 1;
}

}  // namespace zorva
