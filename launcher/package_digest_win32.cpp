// The package's SHA-256 through the system's own hashing (CryptoAPI in ADVAPI32, which the
// launcher imports already): 512 bytes of program file against 1,024 for SHA-256 of its own,
// and about 320 MB/s under Wine 8 against 125 (16 KB reads of a 100 MB file).
#include "launcher/package_seal.h"
#include "platform/win32_api.h"
// After windows.h, whose types it uses.
#include <wincrypt.h>

namespace zorva {
namespace {

constexpr uint32_t BLOCK = 1u << 14;

}  // namespace

bool HashPackage(platform::File& package, uint8_t digest[SHA256_SIZE]) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    return false;
  }
  HCRYPTHASH hash = 0;
  bool ok = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) != 0;
  uint8_t block[BLOCK];
  int32_t got = 0;
  while (ok && (got = package.Read(block, BLOCK)) > 0) {
    ok = CryptHashData(hash, block, DWORD(got), 0) != 0;
  }
  DWORD length = SHA256_SIZE;
  ok = ok && got == 0 && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) != 0 &&
       length == SHA256_SIZE;
  if (hash != 0) CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  return ok;
}

}  // namespace zorva
