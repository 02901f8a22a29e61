#include "package/catalogue_reader.h"

#include <new>

namespace zorva {
namespace {

// Reads the catalogue field by field, keeping the position so that a failure can say where.
class CatalogueReader {
 public:
  CatalogueReader(std::FILE* package, CatalogueResult& result)
      : package_(package), result_(result) {}

  bool ReadSection(CatalogueSection section, EntryList& entries, int32_t& count) {
    section_ = section;
    record_ = 0;
    CatalogueField countField = section == CatalogueSection::kDirectories
                                    ? CatalogueField::kDirectoryCount
                                    : CatalogueField::kFileCount;
    uint32_t raw = 0;
    if (!ReadNumber(countField, raw)) return false;
    count = int32_t(raw);
    // A signed comparison: a count with its top bit set reads no records.
    for (int32_t i = 0; i < count; ++i) {
      record_ = uint32_t(i);
      if (!ReadRecord(entries)) return false;
    }
    return true;
  }

  uint64_t position() const { return position_; }

 private:
  bool ReadRecord(EntryList& entries) {
    uint32_t length = 0;
    if (!ReadNumber(CatalogueField::kNameLength, length)) return false;
    if (length > MAX_NAME_LENGTH) {
      // The name field cannot hold it; what follows cannot be placed, so reading stops here.
      return Fail(CatalogueStatus::kNameTooLong, CatalogueField::kNameLength, position_ - 4);
    }
    PackEntry* entry = new (std::nothrow) PackEntry;
    if (entry == nullptr) {
      return Fail(CatalogueStatus::kOutOfMemory, CatalogueField::kName, position_);
    }
    bool whole = ReadBytes(CatalogueField::kName, entry->name, length);
    uint32_t offset = 0;
    uint32_t size = 0;
    whole = whole && ReadNumber(CatalogueField::kOffset, offset) &&
            ReadNumber(CatalogueField::kSize, size);
    if (!whole) {
      delete entry;
      return false;
    }
    entry->name[length] = 0;
    entry->offset = int32_t(offset);
    entry->size = size;
    entries.Append(entry);
    return true;
  }

  bool ReadNumber(CatalogueField field, uint32_t& value) {
    unsigned char bytes[4];
    if (!ReadBytes(field, reinterpret_cast<char*>(bytes), 4)) return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
            uint32_t(bytes[3]) << 24;
    return true;
  }

  bool ReadBytes(CatalogueField field, char* out, uint32_t size) {
    size_t got = size == 0 ? 0 : std::fread(out, 1, size, package_);
    if (got != size) return Fail(CatalogueStatus::kTruncated, field, position_);
    position_ += size;
    return true;
  }

  bool Fail(CatalogueStatus status, CatalogueField field, uint64_t at) {
    result_.status = status;
    result_.errorField = field;
    result_.errorSection = section_;
    result_.errorRecord = record_;
    result_.errorOffset = at;
    return false;
  }

  std::FILE* package_;
  CatalogueResult& result_;
  uint64_t position_ = 0;
  CatalogueSection section_ = CatalogueSection::kDirectories;
  uint32_t record_ = 0;
};

}  // namespace

CatalogueResult ReadCatalogue(std::FILE* package, EntryList& directories, EntryList& files) {
  CatalogueResult result;
  if (std::fseek(package, 0, SEEK_SET) != 0) {
    result.status = CatalogueStatus::kTruncated;
    return result;
  }
  CatalogueReader reader(package, result);
  if (reader.ReadSection(CatalogueSection::kDirectories, directories, result.directoryCount) &&
      reader.ReadSection(CatalogueSection::kFiles, files, result.fileCount)) {
    result.dataStart = reader.position();
  }
  return result;
}

int32_t MemberPosition(uint64_t dataStart, const PackEntry& entry) {
  if (dataStart > 0x7FFFFFFF) return -1;
  return int32_t(uint32_t(dataStart) + uint32_t(entry.offset));
}

const char* CatalogueStatusText(CatalogueStatus status) {
  switch (status) {
    case CatalogueStatus::kOk:
      return "well formed";
    case CatalogueStatus::kTruncated:
      return "the file ends inside the field";
    case CatalogueStatus::kNameTooLong:
      return "name length over 259";
    case CatalogueStatus::kOutOfMemory:
      return "out of memory";
  }
  return "?";
}

const char* CatalogueFieldText(CatalogueField field) {
  switch (field) {
    case CatalogueField::kDirectoryCount:
      return "directory count";
    case CatalogueField::kFileCount:
      return "file count";
    case CatalogueField::kNameLength:
      return "name length";
    case CatalogueField::kName:
      return "name";
    case CatalogueField::kOffset:
      return "offset";
    case CatalogueField::kSize:
      return "size";
  }
  return "?";
}

}  // namespace zorva
