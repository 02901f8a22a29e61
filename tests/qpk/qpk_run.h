// Runs the qpk program for the tests, capturing its exit status and both outputs.
#pragma once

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

// Whether two folder trees hold the same paths, kinds and file bytes; `difference` says where
// they part.
bool SameTree(const std::string& a, const std::string& b, std::string* difference);

}  // namespace testing
}  // namespace zorva
