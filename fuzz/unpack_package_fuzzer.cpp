// A whole package through the catalogue reader and UnpackPackage, as the launcher runs it.
//
// Each process works in a folder of its own, made under the TMPDIR it was started with:
//
//   <work>/Pack.qpk           the package being unpacked
//   <work>/a/b/c/tmp/         the temporary folder the launcher sees (TMPDIR points here)
//
// After every input the temporary folder must hold the install directory and nothing else (the
// staging directory is gone), every folder between it and <work> must hold only the next one,
// and nothing in the install tree may be other than a plain file or directory. The three
// folders between <work> and the temporary folder catch a name that climbs out of the staging
// or install directory by a few levels. The install directory is then removed with the
// launcher's own RemoveTree, which must leave the temporary folder empty.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "launcher/work_dirs.h"
#include "package/unpack_package.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace zorva {
namespace fuzz {
namespace {

struct Sandbox {
  fs::path work;
  fs::path tempFolder;
  std::string packagePath;
};

Sandbox* sandbox = nullptr;

void RemoveSandbox() {
  if (sandbox == nullptr) return;
  std::error_code ignored;
  fs::remove_all(sandbox->work, ignored);
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

void CheckOnly(const fs::path& dir, const std::set<std::string>& expected) {
  if (Names(dir) != expected) {
    std::fprintf(stderr, "unexpected contents of %s:\n", dir.c_str());
    for (const std::string& n : Names(dir)) std::fprintf(stderr, "  %s\n", n.c_str());
    Fail(__FILE__, __LINE__, "something was left outside the install directory");
  }
}

void CheckInstallTree(const fs::path& installDir) {
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(installDir)) {
    FUZZ_CHECK(!e.is_symlink());
    FUZZ_CHECK(e.is_regular_file() || e.is_directory());
  }
}

}  // namespace
}  // namespace fuzz
}  // namespace zorva

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace zorva::fuzz;
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/zorva-fuzz-unpack-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  sandbox = new Sandbox;
  sandbox->work = pattern;
  sandbox->tempFolder = sandbox->work / "a" / "b" / "c" / "tmp";
  sandbox->packagePath = (sandbox->work / "Pack.qpk").string();
  fs::create_directories(sandbox->tempFolder);
  setenv("TMPDIR", sandbox->tempFolder.c_str(), 1);
  std::atexit(RemoveSandbox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorva;
  using namespace zorva::fuzz;

  std::FILE* f = std::fopen(sandbox->packagePath.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);

  char installDir[platform::PATH_BUFFER_SIZE];
  CreateInstallDir(installDir);
  FUZZ_CHECK(installDir[0] != 0);
  const fs::path install(installDir);
  FUZZ_CHECK(install.parent_path() == sandbox->tempFolder);

  FUZZ_CHECK(UnpackPackage(sandbox->packagePath.c_str(), installDir) == 1);

  CheckOnly(sandbox->tempFolder, {install.filename().string()});
  CheckOnly(sandbox->tempFolder.parent_path(), {"tmp"});
  CheckOnly(sandbox->work / "a" / "b", {"c"});
  CheckOnly(sandbox->work / "a", {"b"});
  CheckOnly(sandbox->work, {"Pack.qpk", "a"});
  CheckInstallTree(install);

  RemoveTree(installDir);
  CheckOnly(sandbox->tempFolder, {});
  return 0;
}
