/*
 * Makes and checks SHA-256 digests, reads and writes them as lines of a sums file, and stores one
 * inside a launcher program held in memory. Sealing goes in two steps: the slot is located by its
 * marker, and the offset found there is handed to the write, which also renews the PE checksum.
 * Functions that can fail return false with a reason in `why`, except the hex and checksum
 * helpers, whose callers supply the wording.
 */
#include "tools/qpk/bundle_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "package/launcher_seal.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/host_file.h"

namespace qpk {

bool Digest::operator==(const Digest& other) const {
  return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

std::string HexDigest(const Digest& digest) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest.bytes) {
    text += DIGITS[b >> 4];
    text += DIGITS[b & 15];
  }
  return text;
}

// Takes capitals as well, though HexDigest writes small letters. Bytes are stored as they are
// read, so a bad digit midway leaves `digest` partly overwritten.
bool ParseHexDigest(const std::string& text, Digest& digest) {
  if (text.size() != 2 * zorva::SHA256_SIZE) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < zorva::SHA256_SIZE; ++i) {
    const int high = value(text[2 * i]);
    const int low = value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest.bytes[i] = uint8_t(high << 4 | low);
  }
  return true;
}

bool HashFile(const std::string& path, Digest& digest, std::string& why) {
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) {
    why = CannotReadReason(path);
    return false;
  }
  zorva::Sha256 hash;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[1u << 16]);
  size_t got;
  while ((got = std::fread(buffer.get(), 1, 1u << 16, file)) > 0) hash.Update(buffer.get(), got);
  // fread returns 0 both at the end and on an error, so ferror has to tell them apart. errno is
  // saved before fclose, which may change it.
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    why = std::strerror(error);
    return false;
  }
  hash.Finish(digest.bytes);
  return true;
}

Digest HashBytes(const std::vector<uint8_t>& bytes) {
  zorva::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  Digest digest;
  hash.Finish(digest.bytes);
  return digest;
}

std::string FormatSums(const std::vector<SumsLine>& lines) {
  std::string text;
  for (const SumsLine& line : lines) text += HexDigest(line.digest) + "  " + line.name + "\n";
  return text;
}

// Appends to `lines`; those read before a bad line stay there on failure. Empty lines are skipped
// but still counted, so the number in `why` matches what an editor shows.
bool ParseSums(const std::string& text, std::vector<SumsLine>& lines, std::string& why) {
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    SumsLine parsed;
    const size_t digits = 2 * zorva::SHA256_SIZE;
    // The length is tested first, which keeps the indexes after it in bounds: 64 digits, two
    // separator characters and at least one of name make 67. A '*' as second separator is how
    // sha256sum marks binary mode.
    if (line.size() < digits + 3 || !ParseHexDigest(line.substr(0, digits), parsed.digest) ||
        line[digits] != ' ' || (line[digits + 1] != ' ' && line[digits + 1] != '*')) {
      why = "line " + std::to_string(number) + " is not '<SHA-256 in hex>  <file name>'";
      return false;
    }
    parsed.name = line.substr(digits + 2);
    lines.push_back(parsed);
  }
  return true;
}

// The scan goes on past the first match, because a second marker would leave it unclear which slot
// counts. `offset` is the first byte after the marker and means something only when true is
// returned.
bool FindSealDigest(const std::vector<uint8_t>& program, size_t& offset, std::string& why) {
  const uint8_t* marker = reinterpret_cast<const uint8_t*>(zorva::SEAL_MARKER);
  size_t found = 0;
  for (size_t at = 0; at + sizeof(zorva::SealSlot) <= program.size(); ++at) {
    if (program[at] == marker[0] &&
        std::memcmp(&program[at], marker, zorva::SEAL_MARKER_SIZE) == 0) {
      if (found++ == 0) offset = at + zorva::SEAL_MARKER_SIZE;
    }
  }
  if (found == 1) return true;
  why = found == 0 ? "has no seal slot (a launcher built before sealing)"
                   : "has more than one seal marker";
  return false;
}

// Computes the checksum of the PE format: a 16-bit sum with the carries folded back in, plus the
// file's length. `field` receives the offset of the stored checksum.
bool PeChecksum(const std::vector<uint8_t>& program, uint32_t& checksum, size_t& field) {
  if (program.size() < 0x40 || program[0] != 'M' || program[1] != 'Z') return false;
  // The little-endian offset of the PE header, at 0x3C; the size test above made these four bytes
  // readable.
  const uint32_t pe = uint32_t(program[0x3C]) | uint32_t(program[0x3D]) << 8 |
                      uint32_t(program[0x3E]) << 16 | uint32_t(program[0x3F]) << 24;
  // The signature, the file header (20 bytes) and the optional header's checksum at 64.
  if (uint64_t(pe) + 24 + 68 > program.size() || std::memcmp(&program[pe], "PE\0\0", 4) != 0) {
    return false;
  }
  field = pe + 24 + 64;
  uint64_t sum = 0;
  for (size_t at = 0; at < program.size(); at += 2) {
    // The stored checksum counts as zero, so the result doesn't depend on the old value.
    if (at == field || at == field + 2) continue;
    uint32_t word = program[at];
    if (at + 1 < program.size()) word |= uint32_t(program[at + 1]) << 8;
    sum += word;
    // Adds the carry back: 0xFFFF + 2 = 0x10001 becomes 1 + 1 = 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  checksum = uint32_t(sum) + uint32_t(program.size());
  return true;
}

bool WriteSeal(std::vector<uint8_t>& program, size_t offset, const Digest& digest,
               std::string& why) {
  if (offset + zorva::SHA256_SIZE > program.size()) {
    why = "the seal slot passes the end of the file";
    return false;
  }
  // The digest must go in before the checksum is taken, since the sum covers these bytes too. When
  // no PE header is found, `program` has already been changed, so a caller must drop it on
  // failure.
  std::memcpy(&program[offset], digest.bytes, zorva::SHA256_SIZE);
  uint32_t checksum = 0;
  size_t field = 0;
  if (!PeChecksum(program, checksum, field)) {
    why = "not a PE program (no PE header to hold the checksum)";
    return false;
  }
  // Lowest byte first: 0x00012345 is stored as 45 23 01 00.
  for (int i = 0; i < 4; ++i) program[field + i] = uint8_t(checksum >> (8 * i));
  return true;
}

}  // namespace qpk
