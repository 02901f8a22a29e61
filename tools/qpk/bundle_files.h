// What qpk knows of a bundle's files beyond the package: SHA-256 digests of files, the
// SHA256SUMS list that every bundle carries, and the seal in the launcher's program file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/sha256.h"

namespace qpk {

constexpr char SUMS_FILE_NAME[] = "SHA256SUMS";
// The launcher's program file in a bundle.
constexpr char LAUNCHER_NAME[] = "Setup.exe";

struct Digest {
  uint8_t bytes[zorva::SHA256_SIZE] = {};
  bool operator==(const Digest& other) const;
  bool operator!=(const Digest& other) const { return !(*this == other); }
};

// Lower-case hexadecimal, as sha256sum prints it.
std::string HexDigest(const Digest& digest);
// False when `text` is not 64 hexadecimal digits.
bool ParseHexDigest(const std::string& text, Digest& digest);

// The SHA-256 of a whole file, read in blocks; false, with the system's reason, when it cannot
// be read.
bool HashFile(const std::string& path, Digest& digest, std::string& why);
Digest HashBytes(const std::vector<uint8_t>& bytes);

// One line of SHA256SUMS: "<64 hex digits>  <name>", as sha256sum writes it and sha256sum -c
// reads it ("<digits> *<name>", binary mode, is read as well).
struct SumsLine {
  Digest digest;
  std::string name;
};
std::string FormatSums(const std::vector<SumsLine>& lines);
// False, with the line's number and what is wrong, on a line that is neither.
bool ParseSums(const std::string& text, std::vector<SumsLine>& lines, std::string& why);

// Where the launcher's seal slot lies in its program file: the offset of its digest. Returns
// false with why: no slot (a launcher built before sealing existed), or more than one marker.
bool FindSealDigest(const std::vector<uint8_t>& program, size_t& offset, std::string& why);

// Writes `digest` into the slot at `offset` and brings the PE header's checksum up to date.
// False when the file is no PE program whose checksum can be written.
bool WriteSeal(std::vector<uint8_t>& program, size_t offset, const Digest& digest,
               std::string& why);

// The PE checksum of the program, computed as the system's image loader does (16-bit sums with
// the carry folded back, the checksum field itself left out, plus the file's length); false
// when the file has no PE header. `field` is where the header stores it.
bool PeChecksum(const std::vector<uint8_t>& program, uint32_t& checksum, size_t& field);

}  // namespace qpk
