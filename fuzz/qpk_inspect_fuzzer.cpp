// qpk list and qpk verify on a whole package: the tools people point at packages they do not
// trust. Whatever the bytes, both must return (0 or 1) without a sanitizer finding; qpk's
// messages go nowhere.
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/qpk/commands.h"

namespace qpk {

namespace {

// Formats a message (so that every argument is used as qpk uses it) into a null stream.
void Discard(const char* format, va_list args) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::vfprintf(sink, format, args);
}

}  // namespace

// qpk's own Fail and Warn print to stderr; here their messages go nowhere.
int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Discard(format, args);
  va_end(args);
  return 1;
}

void Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Discard(format, args);
  va_end(args);
}

}  // namespace qpk

namespace {
std::string* packagePath = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string dir =
      std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/zorva-fuzz-qpk-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  packagePath = new std::string(dir + "/Pack.qpk");
  // qpk list writes its table to stdout: nobody reads it here.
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
