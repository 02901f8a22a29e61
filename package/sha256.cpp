// SHA-256: the compression function over 64-byte blocks, with the message schedule computed in
// place in a ring of 16 words.
#include "package/sha256.h"

#include <cstring>

namespace zorva {
namespace {

const uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Rotates right; n must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
uint32_t Rotate(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

}  // namespace

Sha256::Sha256() {
  std::memcpy(state_, INITIAL_STATE, sizeof state_);
}

void Sha256::Block() {
  uint32_t w[16];
  // Words are big-endian on every machine: bytes 61 62 63 80 (hex) give 0x61626380.
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t(block_[4 * i]) << 24 | uint32_t(block_[4 * i + 1]) << 16 |
           uint32_t(block_[4 * i + 2]) << 8 | uint32_t(block_[4 * i + 3]);
  }
  uint32_t v[8];
  std::memcpy(v, state_, sizeof v);
  for (int i = 0; i < 64; ++i) {
    if (i >= 16) {
      // Slot i & 15 still holds word i - 16, and the slots at i + 1, i + 9 and i + 14 hold words i
      // - 15, i - 7 and i - 2. At i = 16, slot 0 is updated from slots 1, 9 and 14.
      const uint32_t a = w[(i + 1) & 15];
      const uint32_t b = w[(i + 14) & 15];
      w[i & 15] += (Rotate(a, 7) ^ Rotate(a, 18) ^ (a >> 3)) + w[(i + 9) & 15] +
                   (Rotate(b, 17) ^ Rotate(b, 19) ^ (b >> 10));
    }
    // v[0..7] are a..h.
    const uint32_t t1 = v[7] + (Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25)) +
                        ((v[4] & v[5]) ^ (~v[4] & v[6])) + ROUND_CONSTANTS[i] + w[i & 15];
    const uint32_t t2 = (Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22)) +
                        ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
    // Moves a..g to b..h, so v[4] holds the old d when t1 is added.
    std::memmove(v + 1, v, 7 * sizeof v[0]);
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) state_[i] += v[i];
}

void Sha256::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // The fill of block_ follows from length_: with 60 bytes held and 10 given, 4 complete the
    // block and 6 start the next.
    const size_t used = size_t(length_ & 63);
    size_t n = 64 - used;
    if (n > size) n = size;
    std::memcpy(block_ + used, bytes, n);
    length_ += n;
    bytes += n;
    size -= n;
    if ((length_ & 63) == 0) Block();
  }
}

void Sha256::Finish(uint8_t digest[SHA256_SIZE]) {
  // Taken before the padding, which passes through Update and raises length_.
  const uint64_t bits = length_ * 8;
  const uint8_t one = 0x80;
  Update(&one, 1);
  // Stopping at 56 leaves exactly the 8 bytes of the length: a 3-byte message takes 52 zeros, a
  // 60-byte one 3 and then 56 in another block.
  const uint8_t zero = 0;
  while ((length_ & 63) != 56) Update(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
  Update(length, 8);
  // The length has completed the last block, so state_ is final here.
  for (int i = 0; i < 32; ++i) digest[i] = uint8_t(state_[i / 4] >> (24 - 8 * (i % 4)));
}

}  // namespace zorva
