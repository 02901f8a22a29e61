/*
 * Turns the start of a package file into directory and file records, handed one at a time to a
 * sink, and gives back a result that holds the counts, the start of the data area or the place of
 * the first failure. A byte source, either a C stream or a block buffer over a platform file,
 * feeds CatalogueReader, which tracks its own position and does not ask the source for one. For
 * each record the reader asks the sink for name room, fills it, then ends with Keep or, if the
 * record breaks off, Drop. The public functions go back to the start of the file before reading.
 */
#include "package/catalogue_reader.h"

#include <new>

#include "codec/little_endian.h"
#include "package/catalogue_format.h"

namespace zorva {
namespace {

// Where the catalogue's bytes come from: fills up to `size` bytes of `out` and gives how many
// (fewer only at the end of the file or on a read error).
using CatalogueSource = size_t (*)(void* context, char* out, size_t size);

// The item size is 1, so fread's result is a count of bytes and a short read shows exactly how
// many arrived.
size_t ReadFromStream(void* context, char* out, size_t size) {
  return std::fread(out, 1, size, static_cast<std::FILE*>(context));
}

// The package's file read in blocks: the catalogue is read a few bytes at a time, and every
// call to the system costs the same whatever its size.
class BlockReader {
 public:
  static constexpr size_t BLOCK_SIZE = 4096;
  explicit BlockReader(platform::File& file) : file_(file) {}

  static size_t Read(void* context, char* out, size_t size) {
    return static_cast<BlockReader*>(context)->Take(out, size);
  }

 private:
  // Copies what the buffer still holds and refills as often as needed, so a field may straddle two
  // blocks. With 3 bytes left and 4 asked for, the first pass copies 3 and the second, after a
  // refill, copies 1.
  size_t Take(char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      if (next_ == end_ && !Refill()) break;
      size_t piece = size - done < end_ - next_ ? size - done : end_ - next_;
      for (size_t i = 0; i < piece; ++i) out[done + i] = buffer_[next_ + i];
      next_ += piece;
      done += piece;
    }
    return done;
  }
  bool Refill() {
    // Once a read has given nothing or failed, the file is not read again, and later calls come up
    // short at once.
    if (ended_) return false;
    const int32_t got = file_.Read(buffer_, BLOCK_SIZE);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    next_ = 0;
    end_ = size_t(got);
    return true;
  }

  platform::File& file_;
  char buffer_[BLOCK_SIZE];
  // Equal indexes mean an empty buffer, so the first Take starts with a refill.
  size_t next_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// Reads the catalogue field by field, keeping the position so that a failure can say where.
class CatalogueReader {
 public:
  CatalogueReader(CatalogueSource source, void* context, CatalogueSink& sink,
                  CatalogueResult& result)
      : source_(source), context_(context), sink_(sink), result_(result) {}

  bool ReadSection(CatalogueSection section, int32_t& count) {
    section_ = section;
    record_ = 0;
    CatalogueField countField = section == CatalogueSection::kDirectories
                                    ? CatalogueField::kDirectoryCount
                                    : CatalogueField::kFileCount;
    uint32_t raw = 0;
    if (!ReadNumber(countField, raw)) return false;
    // Stored before the records are read, so the result keeps the count even when a later record
    // fails.
    count = int32_t(raw);
    // A signed comparison: a count with its top bit set reads no records.
    for (int32_t i = 0; i < count; ++i) {
      record_ = uint32_t(i);
      if (!ReadRecord()) return false;
    }
    return true;
  }

  uint64_t position() const { return position_; }

 private:
  bool ReadRecord() {
    uint32_t length = 0;
    if (!ReadNumber(CatalogueField::kNameLength, length)) return false;
    // Checked before the sink is asked for room, since EntrySink ignores the length and hands out
    // the entry's own name array. The position is already past the number, hence the subtraction:
    // in a file whose first record has too long a name, the length occupies bytes 4 to 7, the
    // position is 8 and the error offset is 4.
    if (length > MAX_NAME_LENGTH) {
      // The name field cannot hold it; what follows cannot be placed, so reading stops here.
      return Fail(CatalogueStatus::kNameTooLong, CatalogueField::kNameLength,
                  position_ - CATALOGUE_NUMBER_BYTES);
    }
    char* name = sink_.NameRoom(section_, length);
    if (name == nullptr) {
      return Fail(CatalogueStatus::kOutOfMemory, CatalogueField::kName, position_);
    }
    bool whole = ReadBytes(CatalogueField::kName, name, length);
    uint32_t offset = 0;
    uint32_t size = 0;
    // The short circuit stops at the first field that fails, so a later one cannot overwrite the
    // recorded error.
    whole = whole && ReadNumber(CatalogueField::kOffset, offset) &&
            ReadNumber(CatalogueField::kSize, size);
    if (!whole) {
      sink_.Drop(section_);
      return false;
    }
    // The zero must go in before Keep, after which the room is no longer the reader's to write.
    name[length] = 0;
    sink_.Keep(section_, int32_t(offset), size);
    return true;
  }

  bool ReadNumber(CatalogueField field, uint32_t& value) {
    unsigned char bytes[CATALOGUE_NUMBER_BYTES];
    if (!ReadBytes(field, reinterpret_cast<char*>(bytes), CATALOGUE_NUMBER_BYTES)) return false;
    value = LoadLittleEndian32(bytes);
    return true;
  }

  // The position moves only after a whole read, so on failure it still names the field's first
  // byte. An empty name succeeds without calling the source.
  bool ReadBytes(CatalogueField field, char* out, uint32_t size) {
    size_t got = size == 0 ? 0 : source_(context_, out, size);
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

  CatalogueSource source_;
  void* context_;
  CatalogueSink& sink_;
  CatalogueResult& result_;
  uint64_t position_ = 0;
  CatalogueSection section_ = CatalogueSection::kDirectories;
  uint32_t record_ = 0;
};

CatalogueResult ReadFrom(CatalogueSource source, void* context, CatalogueSink& sink) {
  CatalogueResult result;
  CatalogueReader reader(source, context, sink, result);
  // The file section starts where the last directory record ended, so it is read only if the
  // directories were read whole. On failure dataStart stays 0.
  if (reader.ReadSection(CatalogueSection::kDirectories, result.directoryCount) &&
      reader.ReadSection(CatalogueSection::kFiles, result.fileCount)) {
    result.dataStart = reader.position();
  }
  return result;
}

// The launcher's catalogue: one PackEntry for each record, allocated as it is read.
class EntrySink : public CatalogueSink {
 public:
  EntrySink(EntryList& directories, EntryList& files) : directories_(directories), files_(files) {}
  // Frees an entry that was handed out but neither kept nor dropped; after either call the pointer
  // is null and this does nothing.
  ~EntrySink() { delete pending_; }

  char* NameRoom(CatalogueSection, uint32_t) override {
    pending_ = new (std::nothrow) PackEntry;
    return pending_ != nullptr ? pending_->name : nullptr;
  }
  void Keep(CatalogueSection section, int32_t offset, uint32_t size) override {
    pending_->offset = offset;
    pending_->size = size;
    (section == CatalogueSection::kDirectories ? directories_ : files_).Append(pending_);
    // The entry now belongs to the list, and clearing the pointer keeps the destructor from
    // deleting it.
    pending_ = nullptr;
  }
  void Drop(CatalogueSection) override {
    delete pending_;
    pending_ = nullptr;
  }

 private:
  EntryList& directories_;
  EntryList& files_;
  PackEntry* pending_ = nullptr;
};

// The error fields keep their defaults, so a failed seek reads as a file that ends at offset 0, in
// the directory count.
CatalogueResult Unreadable() {
  CatalogueResult result;
  result.status = CatalogueStatus::kTruncated;
  return result;
}

}  // namespace

CatalogueResult ReadCatalogueInto(std::FILE* package, CatalogueSink& sink) {
  if (std::fseek(package, 0, SEEK_SET) != 0) return Unreadable();
  return ReadFrom(ReadFromStream, package, sink);
}

CatalogueResult ReadCatalogue(std::FILE* package, EntryList& directories, EntryList& files) {
  EntrySink sink(directories, files);
  return ReadCatalogueInto(package, sink);
}

CatalogueResult ReadCatalogueInto(platform::File& package, CatalogueSink& sink) {
  if (!package.Seek(0)) return Unreadable();
  BlockReader reader(package);
  return ReadFrom(BlockReader::Read, &reader, sink);
}

CatalogueResult ReadCatalogue(platform::File& package, EntryList& directories, EntryList& files) {
  // Not through ReadCatalogueInto: the launcher links this one alone, and keeps it small.
  if (!package.Seek(0)) return Unreadable();
  // Reads ahead in blocks, so the file's own position may end up past the data area's start;
  // members have to be sought by their computed position.
  BlockReader reader(package);
  EntrySink sink(directories, files);
  return ReadFrom(BlockReader::Read, &reader, sink);
}

int32_t MemberPosition(uint64_t dataStart, int32_t offset) {
  if (dataStart > 0x7FFFFFFF) return -1;
  // Added unsigned, so wrapping is well defined: a start of 100 and an offset of -20 give 80,
  // while 0x7FFFFFFF and 1 give 0x80000000, which is negative as a signed number.
  return int32_t(uint32_t(dataStart) + uint32_t(offset));
}

const char* CatalogueStatusText(CatalogueStatus status) {
  switch (status) {
    case CatalogueStatus::kOk:
      return "well formed";
    case CatalogueStatus::kTruncated:
      return "the file ends inside the field";
    case CatalogueStatus::kNameTooLong:
      // The number is written out here and has to follow MAX_NAME_LENGTH if that changes.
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
