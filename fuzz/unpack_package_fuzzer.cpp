// A whole package through the catalogue reader and UnpackPackage, as the launcher runs it.
//
// Each process works in a folder of its own, made under the TMPDIR it was started with:
//
//   <work>/Pack.qpk           the package being unpacked
//   <work>/a/b/c/<t...>/      the temporary folder the launcher sees (TMPDIR points here)
//
// The temporary folder is made afresh for every input, its name 1 to maxTempName bytes long
// by the input's size, where maxTempName is the longest that still leaves room for the work
// directories (a path of at most 255 bytes for "ZorviInst0"). Paths in the staging and install
// directories so reach every length near the limits, even for short stored names, whatever
// TMPDIR the run was started with.
//
// After every input the temporary folder must hold the install directory and nothing else (the
// staging directory is gone), every folder between it and <work> must hold only the next one,
// and nothing in the install tree may be other than a plain file or directory. The three
// folders between <work> and the temporary folder catch a name that climbs out of the staging
// or install directory by a few levels. The install directory is then removed with the
// launcher's own RemoveTree, which must leave the temporary folder empty.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "package/unpack_package.h"
#include "platform/platform.h"
#include "platform/work_dirs.h"

namespace fs = std::filesystem;

namespace zorva {
namespace fuzz {
namespace {

struct Sandbox {
  fs::path work;
  fs::path tempParent;  // <work>/a/b/c
  std::string packagePath;
  size_t maxTempName;  // temporary folder names run from 1 to this many bytes
};

// "/ZorviInst0" and the separator before the temporary folder's name.
constexpr size_t WORK_DIR_SUFFIX_LENGTH = 11 + 1;
// The longest name one directory entry may have.
constexpr size_t MAX_ENTRY_NAME_LENGTH = 255;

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
  sandbox->tempParent = sandbox->work / "a" / "b" / "c";
  sandbox->packagePath = (sandbox->work / "Pack.qpk").string();
  fs::create_directories(sandbox->tempParent);
  const size_t parentLength = sandbox->tempParent.string().size();
  if (parentLength + WORK_DIR_SUFFIX_LENGTH >= zorva::platform::MAX_LISTABLE_PATH_LENGTH) {
    std::fprintf(stderr, "%s: too long for the work directories\n", sandbox->work.c_str());
    std::abort();
  }
  sandbox->maxTempName = std::min(MAX_ENTRY_NAME_LENGTH, zorva::platform::MAX_LISTABLE_PATH_LENGTH -
                                                             parentLength - WORK_DIR_SUFFIX_LENGTH);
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

  const std::string tempName(1 + size % sandbox->maxTempName, 't');
  const fs::path tempFolder = sandbox->tempParent / tempName;
  FUZZ_CHECK(fs::create_directory(tempFolder));
  FUZZ_CHECK(setenv("TMPDIR", tempFolder.c_str(), 1) == 0);

  platform::Directory installDir;
  platform::PathBuffer installPath;
  FUZZ_CHECK(CreateInstallDir(installDir, installPath));
  const fs::path install(installPath.Text());
  FUZZ_CHECK(install.parent_path() == tempFolder);

  {
    platform::File package;
    FUZZ_CHECK(package.OpenToReadHeld(sandbox->packagePath.c_str()));
    FUZZ_CHECK(UnpackPackage(package, installDir) == 1);
  }

  CheckOnly(tempFolder, {install.filename().string()});
  CheckOnly(sandbox->tempParent, {tempName});
  CheckOnly(sandbox->work / "a" / "b", {"c"});
  CheckOnly(sandbox->work / "a", {"b"});
  CheckOnly(sandbox->work, {"Pack.qpk", "a"});
  CheckInstallTree(install);

  RemoveTree(installDir);
  CheckOnly(tempFolder, {});
  FUZZ_CHECK(fs::remove(tempFolder));
  return 0;
}
