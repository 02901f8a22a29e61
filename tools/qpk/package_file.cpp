#include "tools/qpk/package_file.h"

#include <filesystem>

namespace qpk {

PackageFile::~PackageFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool PackageFile::Open(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  fileSize_ = std::filesystem::file_size(path, error);
  if (error) fileSize_ = 0;
  catalogue = zorva::ReadCatalogue(file_, directories, files);
  return true;
}

bool PackageFile::MemberPosition(const zorva::PackEntry& entry, uint32_t& position) const {
  const int32_t p = zorva::MemberPosition(catalogue.dataStart, entry);
  if (p < 0) return false;
  position = uint32_t(p);
  return true;
}

bool PackageFile::MemberInside(const zorva::PackEntry& entry) const {
  uint32_t position = 0;
  return MemberPosition(entry, position) && uint64_t(position) + entry.size <= fileSize_;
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
  if (got < want) failed = std::ferror(extent->file) != 0;
  return got;
}

}  // namespace

zorva::DecodeResult PackageFile::DecodeMember(const zorva::PackEntry& entry,
                                              zorva::ByteSinkFunction sink, void* context) const {
  uint32_t position = 0;
  if (!MemberInside(entry) || !MemberPosition(entry, position) ||
      std::fseek(file_, long(position), SEEK_SET) != 0) {
    zorva::DecodeResult failed;
    failed.status = zorva::DecodeStatus::kIoError;
    return failed;
  }
  MemberExtent extent = {file_, entry.size};
  return zorva::DecodeSourceToSink(ReadExtent, &extent, sink, context);
}

bool PackageFile::DeclaredSize(const zorva::PackEntry& entry, uint32_t& size) const {
  uint32_t position = 0;
  if (entry.size < 4 || !MemberPosition(entry, position) || uint64_t(position) + 4 > fileSize_) {
    return false;
  }
  unsigned char b[4];
  if (std::fseek(file_, long(position), SEEK_SET) != 0 || std::fread(b, 1, 4, file_) != 4) {
    return false;
  }
  size = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

std::string DescribeCatalogueError(const zorva::CatalogueResult& result) {
  std::string where;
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
