// Helpers for the package tests: a builder that writes package bytes field by field (so that
// tests can also write catalogues that break anywhere), and a run of the unpacking inside a
// fresh temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/unpack_observer.h"
#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace testing {

// Package bytes, one field at a time. Numbers are 32-bit little-endian.
class PackageBytes {
 public:
  PackageBytes& Number(uint32_t value);
  // Name length, name, offset, size.
  PackageBytes& Record(const std::string& name, uint32_t offset = 0, uint32_t size = 0);
  PackageBytes& Bytes(const std::vector<uint8_t>& data);
  PackageBytes& Text(const std::string& text);
  // Cuts the bytes to their first `size`.
  PackageBytes& Cut(size_t size);
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

struct FileSpec {
  std::string name;
  uint32_t offset;
  uint32_t size;
};

// A well-formed package: directory records, file records, then the data area.
PackageBytes MakePackage(const std::vector<std::string>& directories,
                         const std::vector<FileSpec>& files, const std::vector<uint8_t>& data);

// A temporary folder of its own, an install directory in it, and the package file beside it
// (outside the temporary folder, so that the folder holds only what the unpacking leaves).
class UnpackSandbox {
 public:
  UnpackSandbox() : UnpackSandbox(0) {}
  // The temporary folder's path has exactly `tempFolderLength` bytes (0: whatever it gets).
  explicit UnpackSandbox(size_t tempFolderLength);
  // Writes the package and unpacks it into the install directory; the result of UnpackPackage.
  // `observer`, when given, is told what happens on the way.
  int Unpack(const PackageBytes& package, UnpackObserver* observer = nullptr);
  const std::string& installDir() const { return installDir_; }
  std::string packagePath() const { return packageDir_.Path("Pack.qpk"); }
  // The names left directly in the temporary folder.
  std::vector<std::string> TempFolderNames() const { return temp_.Names(); }
  const std::filesystem::path& tempFolder() const { return temp_.path(); }
  // What the install directory holds (relative paths, '/' separated, sorted).
  std::vector<std::string> Installed() const { return TreeListing(installDir_); }
  std::string InstalledText(const std::string& relative) const;

 private:
  ScratchDir packageDir_;
  FreshTempFolder temp_;
  std::string installDir_;
};

}  // namespace testing
}  // namespace zorva
