// What an unpacking can tell about itself. The launcher passes no observer and learns nothing;
// qpk extract passes one to report what went wrong, member by member.
#pragma once

#include <cstdint>

#include "codec/stream_decoder.h"
#include "package/catalogue_reader.h"
#include "package/name_rules.h"
#include "package/pack_entry.h"

namespace zorva {

// How copying one member into its staging file went.
enum class ExtractStatus {
  kOk,
  kCannotCreate,  // the staging file could not be created; nothing was copied
  kPastEnd,      // the member reaches past the end of the package: the bytes that exist were copied
  kBadPosition,  // the member's position is 2^31 or more: an empty file was staged
  kWriteError,   // the staging file could not be written whole: it was removed again
};

// Paths given to an observer are the paths that the directories show (the staging directory's,
// and the destination's as its caller named it), for telling of them only: nothing is reached
// through them. `systemError` is the system's error code (GetLastError, errno) where a call to
// the system failed, else 0.
class UnpackObserver {
 public:
  // The staging directory's path, or null when no name could be composed (no usable temporary
  // folder); `held` is false when the directory could not be made.
  virtual void StagingDirMade(const char* /*stagingDir*/, bool /*held*/, uint32_t /*systemError*/) {
  }
  virtual void CatalogueRead(const CatalogueResult& /*result*/) {}
  virtual void EntryPassedOver(const PackEntry& /*entry*/, bool /*isDirectory*/,
                               PassOverReason /*reason*/) {}
  virtual void MemberStaged(const PackEntry& /*entry*/, ExtractStatus /*status*/,
                            uint32_t /*systemError*/) {}
  // Tree expansion met an entry whose path under `directory` would need more than 259 bytes
  // (255 for a directory, which must be listed).
  virtual void PathPassedOver(const char* /*directory*/, const char* /*name*/) {}
  // Tree expansion met a link (or anything else that is neither a plain file nor a directory)
  // in the staging directory, which the unpacking never makes.
  virtual void LinkPassedOver(const char* /*directory*/, const char* /*name*/) {}
  // Tree expansion found `name` under the destination `directory` in its way, put there by
  // someone else: a link, a file where a directory goes, or (when the expansion refuses what it
  // did not make) anything at all. It is left as it stands and nothing is written through it.
  virtual void EntryInTheWay(const char* /*directory*/, const char* /*name*/) {}
  // Tree expansion found that the directory it made as `name` under `directory` no longer
  // stands there when it was done with it (moved away, a link or another folder put in its
  // place while the expansion ran). Nothing was written through what took its place.
  virtual void EntryReplaced(const char* /*directory*/, const char* /*name*/) {}
  // Tree expansion could not create `name` under `directory` for another reason.
  virtual void CannotCreate(const char* /*directory*/, const char* /*name*/,
                            uint32_t /*systemError*/) {}
  // A file was decoded into `destPath`; a write that failed stopped its decoding, with
  // `systemError` telling why.
  virtual void FileDecoded(const char* /*destPath*/, const DecodeResult& /*result*/,
                           uint32_t /*systemError*/) {}

 protected:
  ~UnpackObserver() = default;
};

}  // namespace zorva
