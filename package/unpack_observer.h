// What an unpacking can tell about itself. The launcher passes no observer and learns nothing;
// qpk extract passes one to report what went wrong, member by member.
#pragma once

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
  kWriteError,   // the staging file could not be written whole
};

class UnpackObserver {
 public:
  // The staging directory's path, or null when none could be made.
  virtual void StagingDirMade(const char* /*stagingDir*/) {}
  virtual void CatalogueRead(const CatalogueResult& /*result*/) {}
  virtual void EntryPassedOver(const PackEntry& /*entry*/, bool /*isDirectory*/,
                               PassOverReason /*reason*/) {}
  virtual void MemberStaged(const PackEntry& /*entry*/, ExtractStatus /*status*/) {}
  // Tree expansion met an entry whose path under `directory` would need more than 259 bytes
  // (255 for a directory, which must be listed).
  virtual void PathPassedOver(const char* /*directory*/, const char* /*name*/) {}
  // Tree expansion met a link in the staging directory, which the unpacking never makes.
  virtual void LinkPassedOver(const char* /*directory*/, const char* /*name*/) {}
  virtual void FileDecoded(const char* /*destPath*/, const DecodeResult& /*result*/) {}

 protected:
  ~UnpackObserver() = default;
};

}  // namespace zorva
