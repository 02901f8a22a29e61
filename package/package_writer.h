// Writing a package: the catalogue (directory records, then file records) and the data area.
//
// Names are known before any member is encoded, so the data area's start is known at once:
// members are written there one after another as they are ready, and the catalogue, which needs
// their offsets and sizes, is written last, in front of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zorva {

class PackageWriter {
 public:
  // Positions in a package are signed 32-bit values: every member ends at or below this.
  static constexpr uint64_t MAX_PACKAGE_SIZE = 0x7FFFFFFF;

  // Adds a directory record; parents must come before their children.
  void AddDirectory(const std::string& name);
  // Adds a file record whose member is the `member`-th one written (from 0). Several records
  // may share one member.
  void AddFile(const std::string& name, size_t member);

  // The length of the catalogue: where the data area begins.
  uint64_t DataStart() const;

  // Starts writing into `out` (open for writing, binary): room is left for the catalogue.
  bool Begin(std::FILE* out);
  // Appends the next member to the data area.
  bool WriteMember(const uint8_t* data, size_t size);
  // The same in parts: the next member's bytes in order, in as many calls as they come, then
  // EndMember.
  bool WriteMemberPart(const uint8_t* data, size_t size);
  void EndMember();
  // Writes the catalogue. False when a record's member was never written or a write failed.
  bool Finish();

  // Why the last call failed.
  const std::string& error() const { return error_; }
  // The total length of what was written.
  uint64_t size() const { return end_; }

 private:
  struct Extent {
    uint32_t offset;
    uint32_t size;
  };
  struct FileRecord {
    std::string name;
    size_t member;
  };
  bool Fail(const std::string& why);

  std::vector<std::string> directories_;
  std::vector<FileRecord> files_;
  std::vector<Extent> members_;
  std::FILE* out_ = nullptr;
  uint64_t end_ = 0;
  uint64_t memberStart_ = 0;  // where the member being written begins
  uint64_t dataStart_ = 0;
  std::string error_;
};

}  // namespace zorva
