// Runs the qpk program for the tests, capturing its exit status and both outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorva {
namespace testing {

struct QpkRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs qpk with the arguments (each quoted for the shell), the temporary folder set to
// `tempFolder` when it is not empty.
QpkRun RunQpk(const std::vector<std::string>& args, const std::string& tempFolder = "");

// Runs qpk with its standard output going to `stdoutPath` (out stays empty).
QpkRun RunQpkWritingTo(const std::string& stdoutPath, const std::vector<std::string>& args);

// Runs qpk so that file permissions stop it as they stop anyone: run as root, without the
// capabilities that let root read, write and search every file (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH), dropped from the child's bounding set before it runs qpk.
QpkRun RunQpkUnprivileged(const std::vector<std::string>& args);
// Whether RunQpkUnprivileged can be kept from a file of mode 000 here (false where root cannot
// drop those capabilities).
bool PermissionsStopUnprivilegedRuns();

// The smallest file that qpk bundle takes for an installer, a 32-bit Windows program: the MZ
// header, the PE header for i386 marked executable, and zeros (it is never run).
std::vector<uint8_t> SmallWindowsProgram();

// Whether two folder trees hold the same paths, kinds and file bytes; `difference` says where
// they part.
bool SameTree(const std::string& a, const std::string& b, std::string* difference);

}  // namespace testing
}  // namespace zorva
