// A package's catalogue held compactly, for the tools that read packages of any size (qpk list,
// verify, extract): every name in one arena, each followed by a zero, and one small fixed record
// per catalogue record. It holds about one byte more per record than the catalogue's own bytes,
// where the launcher's PackEntry takes some 270 bytes and an allocation of its own.
//
// It is read by the launcher's own reader (ReadCatalogueInto), so it holds the same records and
// meets the same faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "package/catalogue_reader.h"
#include "package/unpack_package.h"
#include "package/unpack_plan.h"

namespace zorva {

class CompactCatalogue : public CatalogueRecords, private CatalogueSink {
 public:
  CompactCatalogue() = default;
  ~CompactCatalogue();
  CompactCatalogue(const CompactCatalogue&) = delete;
  CompactCatalogue& operator=(const CompactCatalogue&) = delete;

  // Reads the catalogue from the start of `package`, as ReadCatalogue does: a malformed one
  // leaves the records read before its fault.
  CatalogueResult Read(std::FILE* package);
  CatalogueResult Read(platform::File& package) override;

  // Records are numbered as the launcher meets them: the directory records, then the file
  // records.
  uint32_t directoryCount() const { return directories_; }
  uint32_t fileCount() const { return count_ - directories_; }
  uint32_t count() const { return count_; }
  bool IsDirectory(uint32_t record) const { return record < directories_; }

  uint32_t DirectoryCount() const override { return directoryCount(); }
  uint32_t FileCount() const override { return fileCount(); }
  // A copy of the record in `scratch`, for the unpacking (UnpackPackageTo).
  const PackEntry& Entry(uint32_t record, PackEntry& scratch) const override;

  // The name up to its first zero byte, as the launcher takes it.
  const char* Name(uint32_t record) const override { return arena_ + records_[record].name; }
  int32_t Offset(uint32_t record) const { return records_[record].offset; }
  uint32_t Size(uint32_t record) const { return records_[record].size; }

  // The bytes it holds: the records and the arena, as used.
  uint64_t bytesHeld() const { return uint64_t(count_) * sizeof(Record) + arenaUsed_; }

 private:
  struct Record {
    int32_t offset;
    uint32_t size;
    uint32_t name;  // where its name begins in the arena
  };

  char* NameRoom(CatalogueSection section, uint32_t length) override;
  void Keep(CatalogueSection section, int32_t offset, uint32_t size) override;
  void Drop(CatalogueSection section) override;

  Record* records_ = nullptr;
  uint32_t count_ = 0;
  uint32_t recordRoom_ = 0;
  uint32_t directories_ = 0;
  char* arena_ = nullptr;
  size_t arenaUsed_ = 0;
  size_t arenaRoom_ = 0;
  size_t pendingName_ = 0;      // where the name being read begins
  uint32_t pendingLength_ = 0;  // and its length
};

}  // namespace zorva
