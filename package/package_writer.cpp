/*
 * Writes a package through one stream in three steps: zeros as long as the catalogue, the members
 * behind them, then a seek back to put the real records over the zeros. Names must all be added
 * before Begin, because they fix the catalogue's length and so where the data area starts.
 * EndMember turns the running positions into extents, which Finish looks up by member index. A
 * failing step returns false and leaves its reason in error_.
 */
#include "package/package_writer.h"

#include <cerrno>
#include <cstring>

#include "codec/little_endian.h"
#include "package/catalogue_format.h"

namespace zorva {
namespace {

// A write that failed, with the reason the system gave (errno as the failing call left it).
std::string WriteFailure(int error) {
  return std::string("cannot write: ") +
         (error != 0 ? std::strerror(error) : "the system gave no reason");
}

void PutNumber(std::vector<uint8_t>& out, uint32_t value) {
  unsigned char bytes[CATALOGUE_NUMBER_BYTES];
  StoreLittleEndian32(bytes, value);
  out.insert(out.end(), bytes, bytes + CATALOGUE_NUMBER_BYTES);
}

void PutRecord(std::vector<uint8_t>& out, const std::string& name, uint32_t offset, uint32_t size) {
  PutNumber(out, uint32_t(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  PutNumber(out, offset);
  PutNumber(out, size);
}

}  // namespace

void PackageWriter::AddDirectory(const std::string& name) {
  directories_.push_back(name);
}

void PackageWriter::AddFile(const std::string& name, size_t member) {
  files_.push_back({name, member});
}

// Must equal the bytes that Finish emits for the same names, or the catalogue would run into the
// first member or leave a gap.
uint64_t PackageWriter::DataStart() const {
  uint64_t length = EMPTY_CATALOGUE_BYTES;
  for (const std::string& name : directories_) length += RecordBytes(name.size());
  for (const FileRecord& file : files_) length += RecordBytes(file.name.size());
  return length;
}

bool PackageWriter::Fail(const std::string& why) {
  error_ = why;
  return false;
}

bool PackageWriter::Begin(std::FILE* out) {
  out_ = out;
  dataStart_ = DataStart();
  end_ = memberStart_ = dataStart_;
  members_.clear();
  if (end_ > MAX_PACKAGE_SIZE) return Fail("the catalogue passes 2 GiB");
  // Zeros where the catalogue will stand, so that the members land at their final places.
  std::vector<uint8_t> room(size_t(end_), 0);
  // Cleared so that an older error is not reported as this call's reason.
  errno = 0;
  if (std::fwrite(room.data(), 1, room.size(), out_) != room.size()) {
    return Fail(WriteFailure(errno));
  }
  return true;
}

bool PackageWriter::WriteMember(const uint8_t* data, size_t size) {
  if (!WriteMemberPart(data, size)) return false;
  EndMember();
  return true;
}

bool PackageWriter::WriteMemberPart(const uint8_t* data, size_t size) {
  // Testing size alone first keeps the sum below from wrapping round.
  if (size > MAX_PACKAGE_SIZE || end_ + size > MAX_PACKAGE_SIZE) {
    return Fail("the package would pass 2 GiB, beyond the positions it can address");
  }
  errno = 0;
  if (size > 0 && std::fwrite(data, 1, size, out_) != size) return Fail(WriteFailure(errno));
  end_ += size;
  return true;
}

void PackageWriter::EndMember() {
  // With dataStart_ at 100, members of 30 and 5 bytes get offsets 0 and 30; one without bytes gets
  // size 0.
  members_.push_back({uint32_t(memberStart_ - dataStart_), uint32_t(end_ - memberStart_)});
  memberStart_ = end_;
}

bool PackageWriter::Finish() {
  std::vector<uint8_t> catalogue;
  catalogue.reserve(size_t(DataStart()));
  PutNumber(catalogue, uint32_t(directories_.size()));
  for (const std::string& name : directories_) PutRecord(catalogue, name, 0, 0);
  PutNumber(catalogue, uint32_t(files_.size()));
  for (const FileRecord& file : files_) {
    if (file.member >= members_.size()) return Fail("a file's member was not written");
    const Extent& extent = members_[file.member];
    PutRecord(catalogue, file.name, extent.offset, extent.size);
  }
  errno = 0;
  // The flush makes a failure to write buffered bytes show here, while it can still be returned.
  if (std::fseek(out_, 0, SEEK_SET) != 0 ||
      std::fwrite(catalogue.data(), 1, catalogue.size(), out_) != catalogue.size() ||
      std::fflush(out_) != 0) {
    return Fail(WriteFailure(errno));
  }
  return true;
}

}  // namespace zorva
