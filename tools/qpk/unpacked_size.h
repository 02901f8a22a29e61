// What a package unpacks to, as the launcher would unpack it: the declared sizes (each member's
// first four bytes) of the files it stages and decodes. Records may share a member, so a small
// package can declare far more than it holds; extract checks for the room first, and list and
// verify say when a package unpacks to far more than its own size.
#pragma once

#include <cstdint>
#include <string>

#include "tools/qpk/package_file.h"

namespace qpk {

// A package that unpacks to more than this many times its own size is warned of.
constexpr uint64_t FAR_BEYOND_RATIO = 1000;

// The bytes the package unpacks to: every file record that the launcher stages, each name once
// (a later record of a name replaces the earlier one's file). Records it passes over (names it
// does not store, case twins, names too long for any temporary folder, files without their
// directory or where a directory stands) count for nothing, as do members too short to declare
// a size. 0 for a catalogue that cannot be read whole, which the launcher does not act on. The
// launcher's plan of the package (PackageFile::MakePlan) says which records it stages.
uint64_t UnpackedBytes(PackageFile& package);

// For list and verify: warns when `unpacked` is more than FAR_BEYOND_RATIO times the package's
// own size.
void WarnIfFarBeyond(const std::string& path, const PackageFile& package, uint64_t unpacked);

// For extract, before anything is written: fails (EXIT_FAILED, naming both figures) when the
// package unpacks to more bytes than are free at `dest` (or, while it is missing, at the nearest
// folder above it that exists). -1 to go on, also when the package cannot be opened or its
// catalogue read (the unpacking says so) or the free space cannot be told (with a warning).
int CheckRoomToExtract(const std::string& packagePath, const std::string& dest);

}  // namespace qpk
