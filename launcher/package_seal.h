// The launcher's seal: the SHA-256 of the one package it may unpack, which qpk bundle --seal
// writes into a fixed, marked block of the program file's data (package/launcher_seal.h); all
// zero when the launcher is unsealed.
#pragma once

#include <cstdint>

#include "package/sha256.h"
#include "platform/platform.h"

namespace zorva {

// True when the launcher is unsealed, or when the package, read through `package` from its
// start to its end, has the sealed digest; the file is then back at its start. False when the
// launcher is sealed and the package differs or cannot be read whole: nothing of it may be
// unpacked.
bool PackageMatchesSeal(platform::File& package);

// The SHA-256 of the package read through `package` from where it stands to its end; false
// when it cannot be read whole (or, on Win32, the system cannot hash).
bool HashPackage(platform::File& package, uint8_t digest[SHA256_SIZE]);

}  // namespace zorva
