// The faults the launcher and qpk extract are both put through: temporary folders that cannot
// be written, and a package that fills a small file system.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {

// A package with the copying installer and one file in a directory.
std::string SmallPackage();

// Root is not stopped by permissions, so these folders cannot be written in ways that hold for
// root too: a path that is a plain file, a path that does not exist, and a read-only tmpfs
// (when the machine allows mounting) that already holds directories of the launcher's own
// names.
struct UnwritableCase {
  const char* name;
  // Makes the folder under `scratch` and returns its path, or "" when it cannot be made here.
  std::function<std::string(const testing::ScratchDir& scratch,
                            std::unique_ptr<SmallFileSystem>& mount)>
      make;
};
std::vector<UnwritableCase> UnwritableCases();

// The size of the small file system that the filling package is unpacked onto.
constexpr uint64_t SMALL_FILE_SYSTEM_BYTES = 512 * 1024;

// Staged, every member fits on the small file system; decoded, data\big.bin alone needs eight
// times its size.
std::vector<PackFile> FillingFiles();
// The tree the filling package stands for: relative path to content ("<dir>" for directories).
std::map<std::string, std::string> FillingTree();

// Every file found holds its content or a prefix of it (a failure is added otherwise); returns
// the ones that are short.
std::vector<std::string> CheckNotCorrupted(const std::map<std::string, std::string>& found);

}  // namespace reliability
}  // namespace zorva
