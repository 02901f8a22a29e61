#include "tools/qpk/package_file.h"

#include <algorithm>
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

std::vector<uint8_t> PackageFile::ReadMember(const zorva::PackEntry& entry) const {
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
  if (!MemberPosition(entry, position) || position >= fileSize_) return bytes;
  uint64_t length = std::min<uint64_t>(entry.size, fileSize_ - position);
  bytes.resize(size_t(length));
  if (std::fseek(file_, long(position), SEEK_SET) != 0) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file_));
  return bytes;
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
