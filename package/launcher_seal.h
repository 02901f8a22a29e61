// The seal: a fixed block in the launcher's data that holds the SHA-256 of the one package it
// may unpack. The block is a marker that appears nowhere else in the program, followed by the
// digest; an unsealed launcher's digest is all zero. qpk bundle --seal finds the marker in the
// program file and writes the digest after it; a sealed launcher hashes its package before it
// unpacks anything and unpacks nothing when the digests differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/sha256.h"

namespace zorva {

// Sixteen bytes, the terminating zero included.
constexpr char SEAL_MARKER[] = "ZorvaSetup.seal";
constexpr size_t SEAL_MARKER_SIZE = sizeof SEAL_MARKER;
static_assert(SEAL_MARKER_SIZE == 16, "the marker is sixteen bytes");

struct SealSlot {
  char marker[SEAL_MARKER_SIZE];
  uint8_t digest[SHA256_SIZE];
};
static_assert(sizeof(SealSlot) == SEAL_MARKER_SIZE + SHA256_SIZE, "no padding in the slot");

// True when the digest is not all zero: the launcher is sealed.
inline bool IsSealDigest(const uint8_t* digest) {
  uint8_t any = 0;
  for (size_t i = 0; i < SHA256_SIZE; ++i) any |= digest[i];
  return any != 0;
}

}  // namespace zorva
