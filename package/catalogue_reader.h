// Reading a package's catalogue whole: the directory count and records, then the file count and
// records. Every number is 32 bits, little-endian; a record is its name length L, L name bytes,
// an offset and a size. The data area begins right after the last file record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "package/pack_entry.h"

namespace zorva {

// A name holds at most this many bytes, so that it fits a 260-byte path buffer with its zero.
constexpr uint32_t MAX_NAME_LENGTH = platform::PATH_BUFFER_SIZE - 1;

enum class CatalogueStatus {
  kOk,
  kTruncated,    // the file ends inside a field
  kNameTooLong,  // a name length over MAX_NAME_LENGTH; reading stops at it
  kOutOfMemory,  // an entry could not be allocated
};

// The fields of the catalogue, for saying where it goes wrong.
enum class CatalogueField {
  kDirectoryCount,
  kFileCount,
  kNameLength,
  kName,
  kOffset,
  kSize,
};

enum class CatalogueSection { kDirectories, kFiles };

struct CatalogueResult {
  CatalogueStatus status = CatalogueStatus::kOk;
  // The start of the data area: the first byte after the last file record (when kOk).
  uint64_t dataStart = 0;
  int32_t directoryCount = 0;  // as read (0 when it could not be read)
  int32_t fileCount = 0;
  // Where a malformed catalogue goes wrong: the first byte of the field that cannot be read
  // whole, or of the name length that is too long; the field, the section and the record
  // (counted from 0 within its section) it belongs to.
  uint64_t errorOffset = 0;
  CatalogueField errorField = CatalogueField::kDirectoryCount;
  CatalogueSection errorSection = CatalogueSection::kDirectories;
  uint32_t errorRecord = 0;
};

// Where a catalogue's records go as they are read, one at a time.
class CatalogueSink {
 public:
  // Room for the next record's name: `length` bytes and a zero after them; null when there is
  // none (the reading stops, out of memory).
  virtual char* NameRoom(CatalogueSection section, uint32_t length) = 0;
  // The record whose name went into the last room was read whole, with these fields.
  virtual void Keep(CatalogueSection section, int32_t offset, uint32_t size) = 0;
  // It was not: the file ends inside it, and the room is given back.
  virtual void Drop(CatalogueSection section) = 0;

 protected:
  ~CatalogueSink() = default;
};

// Reads the catalogue from the start of `package`, record by record into `sink`, and says how
// it went, as ReadCatalogue below.
CatalogueResult ReadCatalogueInto(std::FILE* package, CatalogueSink& sink);
CatalogueResult ReadCatalogueInto(platform::File& package, CatalogueSink& sink);

// Reads the catalogue from the start of `package` into the two lists, one allocation per record
// as it is read. A count of 0 or less (top bit set) reads no records. A catalogue that cannot be
// read whole is malformed: the result says where, and the lists hold the records read before
// it. A huge count on a short file ends at the end of the file.
CatalogueResult ReadCatalogue(std::FILE* package, EntryList& directories, EntryList& files);
// The same from the package's platform file, which is read from its start.
CatalogueResult ReadCatalogue(platform::File& package, EntryList& directories, EntryList& files);

// Where a file record's member begins: the data area's start plus its offset, as a 32-bit sum;
// negative when that is 2^31 or more, or when the data area itself starts there.
int32_t MemberPosition(uint64_t dataStart, int32_t offset);
inline int32_t MemberPosition(uint64_t dataStart, const PackEntry& entry) {
  return MemberPosition(dataStart, entry.offset);
}

const char* CatalogueStatusText(CatalogueStatus status);
const char* CatalogueFieldText(CatalogueField field);

}  // namespace zorva
