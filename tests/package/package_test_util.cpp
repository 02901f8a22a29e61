/*
 * Builds package bytes in memory and runs the unpacking on them in a temporary folder. The
 * builder's methods append to one byte vector and return the builder, so calls chain in file
 * order. Nothing checks the fields against each other, which lets a test write a broken catalogue.
 */
#include "tests/package/package_test_util.h"

#include <filesystem>
#include <fstream>

#include "package/unpack_package.h"
#include "platform/work_dirs.h"

namespace zorva {
namespace testing {

PackageBytes& PackageBytes::Number(uint32_t value) {
  // Low byte first: 260 becomes 04 01 00 00.
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(value >> (8 * i)));
  return *this;
}

PackageBytes& PackageBytes::Record(const std::string& name, uint32_t offset, uint32_t size) {
  // A two-byte name makes a 14-byte record: 4 + 2 + 4 + 4.
  Number(uint32_t(name.size()));
  Text(name);
  Number(offset);
  return Number(size);
}

PackageBytes& PackageBytes::Bytes(const std::vector<uint8_t>& data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

PackageBytes& PackageBytes::Text(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

PackageBytes& PackageBytes::Cut(size_t size) {
  // Only shortens; a larger size must not pad with zeros.
  if (size < bytes_.size()) bytes_.resize(size);
  return *this;
}

PackageBytes MakePackage(const std::vector<std::string>& directories,
                         const std::vector<FileSpec>& files, const std::vector<uint8_t>& data) {
  PackageBytes p;
  p.Number(uint32_t(directories.size()));
  for (const std::string& d : directories) p.Record(d, 0, 0);
  p.Number(uint32_t(files.size()));
  // Offsets count from the start of `data`, not of the package, and may point past its end.
  for (const FileSpec& f : files) p.Record(f.name, f.offset, f.size);
  return p.Bytes(data);
}

// `installDir_` is built from `temp_`, so `temp_` must stay declared before it.
UnpackSandbox::UnpackSandbox(size_t tempFolderLength)
    : temp_(tempFolderLength), installDir_(temp_.Path("ZorviInst0")) {
  std::filesystem::create_directory(installDir_);
}

int UnpackSandbox::Unpack(const PackageBytes& package, UnpackObserver* observer) {
  {
    // The inner block closes the stream, so all bytes are written before the package is reopened
    // for reading.
    std::ofstream out(packagePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(package.bytes().data()),
              std::streamsize(package.size()));
  }
  platform::File file;
  // -1 tells a failed setup from the unpacking's own result.
  if (!file.OpenToReadHeld(packagePath().c_str())) return -1;
  platform::Directory install;
  if (!install.OpenRoot(installDir_.c_str())) return -1;
  if (observer == nullptr) return UnpackPackage(file, install);
  // The launcher's own unpacking, told to the observer.
  UnpackOptions options;
  options.stagingAccess = WorkDirAccess();
  options.expand.destPath = installDir_.c_str();
  return UnpackPackageTo(file, install, options, observer);
}

std::string UnpackSandbox::InstalledText(const std::string& relative) const {
  return ReadTextFile(Join(installDir_, relative));
}

}  // namespace testing
}  // namespace zorva
