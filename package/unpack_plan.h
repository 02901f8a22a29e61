// What the unpacking does with every record of a catalogue, decided once, before anything is
// made: the launcher carries it out, and qpk extract, verify and list report from it.
//
// Records are numbered as the launcher meets them: the directory records first, from 0, then the
// file records. For each the plan holds one fate (a PassOverReason):
//
// - kNone: staged. A directory record makes its directory in the staging directory; a file
//   record's member is copied into a staging file of its name.
// - the name's own faults (CheckEntryName): a name that leads outside the tree, a device name, a
//   forbidden character, a trailing dot or space, a short name's alias. Passed over.
// - kPathTooLong: the staging root and the name need more than 259 bytes (255 for a directory,
//   which must be listed). Passed over.
// - kCaseTwin: the name, or its directory's, differs only in letter case (through the file
//   system's fold) from a record staged before it: the file system would make one of both.
//   Passed over, the earlier spelling kept.
// - kNoParent: its directory is neither the root nor one that a directory record before it made:
//   a directory listed before its parent, a file whose directory is missing, or is a file.
//   Nothing could be made there.
// - kNameOfDirectory: a file record with the name of a directory: no file can be made there.
// - kReplaced: a file record of the same name as a later one, which is staged in its place (as a
//   file created again is emptied first, only the last record's member would stay).
// - kRepeated: a directory record for a directory made already: nothing more to do.
//
// The first two groups are faults of the package; kReplaced and kRepeated are not (IsFault).
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/name_rules.h"

namespace zorva {

// The names of a catalogue's records, by number (directories first), zero-terminated.
using CatalogueNames = FoldedNames::Source;

// Whether a fate is a fault of the package, one that loses a record's directory or file.
bool IsFault(PassOverReason fate);

class UnpackPlan {
 public:
  static constexpr uint32_t NONE = FoldedNames::NONE;

  UnpackPlan() = default;
  ~UnpackPlan();
  UnpackPlan(const UnpackPlan&) = delete;
  UnpackPlan& operator=(const UnpackPlan&) = delete;

  // Decides for every record of a catalogue of `directoryCount` directory records and
  // `fileCount` file records, whose names are appended to a staging root of `rootLength` bytes;
  // names are compared through the 256-byte case fold `fold`, which must outlive the plan, as
  // must `names`. False when the plan cannot be allocated: nothing is decided then, and the
  // launcher stages nothing.
  bool Make(const CatalogueNames& names, uint32_t directoryCount, uint32_t fileCount,
            size_t rootLength, const uint8_t* fold);

  uint32_t directoryCount() const { return directoryCount_; }
  uint32_t fileCount() const { return fileCount_; }
  bool IsDirectory(uint32_t record) const { return record < directoryCount_; }

  PassOverReason Fate(uint32_t record) const { return PassOverReason(fates_[record]); }
  bool Staged(uint32_t record) const { return fates_[record] == uint8_t(PassOverReason::kNone); }

  // For a case twin: the staged record whose spelling it meets, of the whole name or of its
  // directory; for a file of kNameOfDirectory, that directory's record. NONE otherwise.
  uint32_t EarlierOf(uint32_t record) const;

  // The staged record of exactly the name `name` (a directory or a file), or NONE.
  uint32_t Find(const char* name) const;

 private:
  PassOverReason Decide(uint32_t record, size_t rootLength);

  const CatalogueNames* names_ = nullptr;
  FoldedNames staged_;  // every staged record's name, by record number
  uint8_t* fates_ = nullptr;
  uint32_t directoryCount_ = 0;
  uint32_t fileCount_ = 0;
};

}  // namespace zorva
