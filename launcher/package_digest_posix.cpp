// The package's SHA-256 on the host, with the same code as qpk's.
#include "launcher/package_seal.h"
#include "package/sha256.h"

namespace zorva {

bool HashPackage(platform::File& package, uint8_t digest[SHA256_SIZE]) {
  Sha256 hash;
  uint8_t block[1u << 14];
  int32_t got;
  while ((got = package.Read(block, sizeof block)) > 0) hash.Update(block, uint32_t(got));
  if (got < 0) return false;
  hash.Finish(digest);
  return true;
}

}  // namespace zorva
