// qpk list and qpk verify on a whole package: the tools people point at packages they do not
// trust. Whatever the bytes, both must return (0 or 1) without a sanitizer finding; qpk's
// messages go nowhere.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/qpk/commands.h"

namespace {
std::string* packagePath = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string dir =
      std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/zorva-fuzz-qpk-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  packagePath = new std::string(dir + "/Pack.qpk");
  // qpk's messages, and the table qpk list writes to stdout: nobody reads them here.
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  qpk::SetMessageStreams(sink, sink);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(packagePath->c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);

  char* argv[] = {packagePath->data(), nullptr};
  const int listed = qpk::CommandList(1, argv);
  FUZZ_CHECK(listed == 0 || listed == 1);
  const int verified = qpk::CommandVerify(1, argv);
  FUZZ_CHECK(verified == 0 || verified == 1);
  return 0;
}
