/*
 * Opens a package, reads its catalogue and answers questions about single members from the open
 * file. Open comes first, since it fills the records and the file size that the other methods work
 * from. MemberPosition turns a record into a file position, and MemberInside, DecodeMember and
 * DeclaredSize build on it. The reads share one file handle, so each member's read starts with a
 * seek.
 */
#include "tools/qpk/package_file.h"

#include <filesystem>

#include "codec/little_endian.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"

namespace qpk {

PackageFile::~PackageFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool PackageFile::Open(const std::string& path) {
  std::error_code error;
  // On some systems fopen opens a directory for reading and only the reads fail, so directories
  // are turned away first.
  if (std::filesystem::is_directory(path, error)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  fileSize_ = std::filesystem::file_size(path, error);
  if (error) fileSize_ = 0;
  // A malformed catalogue still gives true here; wellFormed() tells the two apart.
  catalogue = records.Read(file_);
  return true;
}

bool PackageFile::MemberPosition(uint32_t record, uint32_t& position) const {
  const int32_t p = zorva::MemberPosition(catalogue.dataStart, records.Offset(record));
  if (p < 0) return false;
  position = uint32_t(p);
  return true;
}

bool PackageFile::MemberInside(uint32_t record) const {
  uint32_t position = 0;
  // Summed in 64 bits: a position near 2^31 plus a size near 2^32 would wrap in 32 and seem to lie
  // inside.
  return MemberPosition(record, position) && uint64_t(position) + records.Size(record) <= fileSize_;
}

namespace {

// A member's bytes, read from the package up to the end of its extent: what follows is another
// member's, never this one's bits.
struct MemberExtent {
  std::FILE* file;
  uint64_t left;
};

size_t ReadExtent(void* context, uint8_t* buffer, size_t size, bool& failed) {
  auto* extent = static_cast<MemberExtent*>(context);
  const size_t want = extent->left < size ? size_t(extent->left) : size;
  const size_t got = std::fread(buffer, 1, want, extent->file);
  extent->left -= got;
  // A short read counts as failed only if the stream reports an error; at the end of the file it
  // just gives fewer bytes.
  if (got < want) failed = std::ferror(extent->file) != 0;
  return got;
}

}  // namespace

zorva::DecodeResult PackageFile::DecodeMember(uint32_t record, zorva::ByteSinkFunction sink,
                                              void* context) const {
  uint32_t position = 0;
  if (!MemberInside(record) || !MemberPosition(record, position) ||
      std::fseek(file_, long(position), SEEK_SET) != 0) {
    zorva::DecodeResult failed;
    failed.status = zorva::DecodeStatus::kIoError;
    return failed;
  }
  MemberExtent extent = {file_, records.Size(record)};
  return zorva::DecodeSourceToSink(ReadExtent, &extent, sink, context);
}

bool PackageFile::DeclaredSize(uint32_t record, uint32_t& size) const {
  uint32_t position = 0;
  // With fewer than four bytes the read would take in what follows the member. Only these four
  // need lie in the file, so a member cut short after them still has a declared size.
  if (records.Size(record) < 4 || !MemberPosition(record, position) ||
      uint64_t(position) + 4 > fileSize_) {
    return false;
  }
  unsigned char b[4];
  if (std::fseek(file_, long(position), SEEK_SET) != 0 || std::fread(b, 1, 4, file_) != 4) {
    return false;
  }
  size = zorva::LoadLittleEndian32(b);
  return true;
}

bool PackageFile::MakePlan() {
  if (planned_) return true;
  if (!plan_.Make(records, records.directoryCount(), records.fileCount(),
                  SHORTEST_STAGING_ROOT_LENGTH, QpkCaseFold())) {
    Fail("out of memory for the launcher's plan of %lu records", (unsigned long)records.count());
    return false;
  }
  planned_ = true;
  return true;
}

std::string DescribeCatalogueError(const zorva::CatalogueResult& result) {
  std::string where;
  // The two counts belong to no record, so the message names a record only for the other fields.
  if (result.errorField == zorva::CatalogueField::kDirectoryCount ||
      result.errorField == zorva::CatalogueField::kFileCount) {
    where = std::string("the ") + zorva::CatalogueFieldText(result.errorField);
  } else {
    where = std::string("the ") + zorva::CatalogueFieldText(result.errorField) + " of " +
            (result.errorSection == zorva::CatalogueSection::kDirectories ? "directory" : "file") +
            " record " + std::to_string(uint64_t(result.errorRecord) + 1);
  }
  return "malformed catalogue at byte " + std::to_string(result.errorOffset) + ", in " + where +
         ": " + zorva::CatalogueStatusText(result.status);
}

}  // namespace qpk
