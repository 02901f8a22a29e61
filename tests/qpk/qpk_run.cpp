#include "tests/qpk/qpk_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace testing {
namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

QpkRun RunQpk(const std::vector<std::string>& args, const std::string& tempFolder) {
  ScratchDir capture;
  std::string command;
  if (!tempFolder.empty()) command += "TMPDIR=" + Quote(tempFolder) + " ";
  command += Quote(QPK_PATH);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " >" + Quote(capture.Path("out")) + " 2>" + Quote(capture.Path("err"));
  QpkRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadTextFile(capture.Path("out"));
  run.err = ReadTextFile(capture.Path("err"));
  return run;
}

bool SameTree(const std::string& a, const std::string& b, std::string* difference) {
  const std::vector<std::string> la = TreeListing(a);
  const std::vector<std::string> lb = TreeListing(b);
  if (la != lb) {
    *difference = "the listings differ";
    return false;
  }
  for (const std::string& relative : la) {
    const fs::path pa = fs::path(a) / relative;
    const fs::path pb = fs::path(b) / relative;
    if (fs::is_directory(pa) != fs::is_directory(pb)) {
      *difference = relative + ": kinds differ";
      return false;
    }
    if (!fs::is_directory(pa) && ReadTextFile(pa.string()) != ReadTextFile(pb.string())) {
      *difference = relative + ": contents differ";
      return false;
    }
  }
  return true;
}

}  // namespace testing
}  // namespace zorva
