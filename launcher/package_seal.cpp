// The seal's slot and its check, through the handle the package is then unpacked from.
#include "launcher/package_seal.h"

#include "package/launcher_seal.h"

namespace zorva {
namespace {

// The slot qpk finds by its marker. Volatile: the digest is whatever the program file holds,
// never what the compiler saw here.
extern "C" const volatile SealSlot zorvaSealSlot;
extern "C" const volatile SealSlot zorvaSealSlot = {"ZorvaSetup.seal", {}};

}  // namespace

bool PackageMatchesSeal(platform::File& package) {
  uint8_t sealed[SHA256_SIZE];
  for (size_t i = 0; i < SHA256_SIZE; ++i) sealed[i] = zorvaSealSlot.digest[i];
  if (!IsSealDigest(sealed)) return true;
  uint8_t digest[SHA256_SIZE];
  if (!HashPackage(package, digest)) return false;
  uint8_t differ = 0;
  for (size_t i = 0; i < SHA256_SIZE; ++i) differ |= uint8_t(digest[i] ^ sealed[i]);
  return differ == 0 && package.Seek(0);
}

}  // namespace zorva
