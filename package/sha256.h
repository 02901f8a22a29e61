// SHA-256 (FIPS 180-4) of a stream of bytes, given in pieces of any size. Small rather than
// fast: the launcher hashes its package with it before unpacking a sealed one, and qpk writes
// and checks a bundle's seal and its SHA256SUMS with the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorva {

constexpr size_t SHA256_SIZE = 32;

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest of everything given; the object is spent afterwards.
  void Finish(uint8_t digest[SHA256_SIZE]);

 private:
  void Block();

  uint32_t state_[8];
  uint8_t block_[64];
  uint64_t length_ = 0;  // bytes given so far
};

}  // namespace zorva
