// The names of the files a setup consists of, and of the work directories it makes: the launcher,
// the splash and qpk bundle must agree on every one of them.
#pragma once

namespace zorva {

// Beside Setup.exe: the package it unpacks and the bitmap its splash shows.
constexpr char PACKAGE_FILE_NAME[] = "Pack.qpk";
constexpr char SPLASH_BITMAP_NAME[] = "setup.bmp";

// At the root of the unpacked tree: the program the launcher starts and waits for.
constexpr char INSTALLER_FILE_NAME[] = "Installer.exe";

// A work directory's path: the temporary folder's path with its trailing separator, the prefix,
// the lowest free number in decimal (no leading zeros) and the suffix.
struct WorkDirName {
  const char* prefix;
  const char* suffix;
};
// The install directory, "%sZorviInst%d", receives the decoded files; the staging directory,
// "%slatmp%d.tmp", holds the members while the package is unpacked.
constexpr WorkDirName INSTALL_DIR_NAME = {"ZorviInst", ""};
constexpr WorkDirName STAGING_DIR_NAME = {"latmp", ".tmp"};

}  // namespace zorva
