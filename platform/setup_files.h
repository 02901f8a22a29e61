// The names of the files a setup consists of, and of the work directories it makes: the launcher,
// the splash and qpk bundle must agree on every one of them.
#pragma once

namespace zorva {

// Beside Setup.exe: the package it unpacks and the bitmap its splash shows.
constexpr char PACKAGE_FILE_NAME[] = "Pack.qpk";
constexpr char SPLASH_BITMAP_NAME[] = "setup.bmp";

// At the root of the unpacked tree: the program the launcher starts and waits for.
constexpr char INSTALLER_FILE_NAME[] = "Installer.exe";

// The work directories in the temporary folder (%s, with its trailing separator) with the lowest
// free number (%d): the install directory, which receives the decoded files, and the staging
// directory, which holds the members while the package is unpacked.
constexpr char INSTALL_DIR_FORMAT[] = "%sZorviInst%d";
constexpr char STAGING_DIR_FORMAT[] = "%slatmp%d.tmp";

}  // namespace zorva
