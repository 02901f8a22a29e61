// A package opened for inspection (qpk list, verify): its catalogue, read by the launcher's own
// reader into a compact catalogue, the launcher's plan for it, and its members' extents as the
// launcher computes them. Records are numbered as the launcher meets them: the directory
// records, then the file records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/stream_decoder.h"
#include "package/catalogue_reader.h"
#include "package/compact_catalogue.h"
#include "package/unpack_plan.h"

namespace qpk {

class PackageFile {
 public:
  PackageFile() = default;
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // Opens the package and reads its catalogue. False when it cannot be opened.
  bool Open(const std::string& path);

  bool wellFormed() const { return catalogue.status == zorva::CatalogueStatus::kOk; }
  uint64_t fileSize() const { return fileSize_; }

  // Where a file record's member begins: the data area's start plus the offset, as the 32-bit
  // sum the launcher takes. False when that position is 2^31 or more (no member can be there).
  bool MemberPosition(uint32_t record, uint32_t& position) const;
  // True when the member's extent lies wholly inside the file.
  bool MemberInside(uint32_t record) const;
  // Decodes the member, which lies inside the file, to the sink, reading it in blocks: memory
  // stays the same whatever its size. A member that cannot be reached is an I/O error.
  zorva::DecodeResult DecodeMember(uint32_t record, zorva::ByteSinkFunction sink,
                                   void* context) const;
  // The member's declared size (its first four bytes), when they exist.
  bool DeclaredSize(uint32_t record, uint32_t& size) const;

  // What the launcher does with every record, under the shortest temporary folder there is and
  // with Windows-1252's letter case (a Western system's): made on the first call. False when it
  // cannot be allocated (with a message).
  bool MakePlan();
  const zorva::UnpackPlan& plan() const { return plan_; }

  zorva::CompactCatalogue records;
  zorva::CatalogueResult catalogue;

 private:
  std::FILE* file_ = nullptr;
  uint64_t fileSize_ = 0;
  zorva::UnpackPlan plan_;
  bool planned_ = false;
};

// "malformed catalogue at byte 44, in the offset of file record 2: the file ends inside the
// field" (records counted from 1).
std::string DescribeCatalogueError(const zorva::CatalogueResult& result);

}  // namespace qpk
