// qpk verify DIST: checks a bundle folder as a whole. Its package as verify checks any package
// (with --against, against the folder it was packed from), the launcher's seal against the
// package when the launcher is sealed, and every file against SHA256SUMS. Exit 1 names each
// file that differs.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "package/launcher_seal.h"
#include "platform/setup_files.h"
#include "tools/qpk/bundle_files.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/host_file.h"
#include "tools/qpk/name_report.h"

namespace qpk {
namespace {

namespace fs = std::filesystem;

}  // namespace

int VerifyBundle(const std::string& dist, const std::string* against) {
  const fs::path dir = dist;
  const std::string shownDir = Printable(dist);
  int problems = 0;
  auto report = [&](const fs::path& file, const std::string& what) {
    Fail("%s: %s", Printable(file.string()).c_str(), what.c_str());
    ++problems;
  };
  std::error_code error;

  // The package, as verify checks any package.
  const fs::path package = dir / zorva::PACKAGE_FILE_NAME;
  std::vector<std::string> verifyArguments = {package.string()};
  if (against != nullptr) verifyArguments.insert(verifyArguments.end(), {"--against", *against});
  std::vector<char*> verifyArgv;
  for (std::string& a : verifyArguments) verifyArgv.push_back(a.data());
  if (!fs::is_regular_file(package, error)) {
    report(package, "no package in the bundle");
  } else if (CommandVerify(int(verifyArgv.size()), verifyArgv.data()) != 0) {
    ++problems;  // verify has named what is wrong
  }

  // The seal: the digest the launcher carries against the package's.
  const fs::path launcher = dir / LAUNCHER_NAME;
  std::vector<uint8_t> program;
  std::string sealState = "no launcher";
  if (!ReadWholeFile(launcher, program)) {
    report(launcher, "no launcher in the bundle (" + CannotReadReason(launcher.string()) + ")");
  } else {
    size_t slot = 0;
    std::string why;
    if (!FindSealDigest(program, slot, why)) {
      sealState = "not sealed (the launcher " + why + ")";
    } else if (!zorva::IsSealDigest(&program[slot])) {
      sealState = "not sealed";
    } else {
      Digest sealedFor;
      std::copy(&program[slot], &program[slot] + zorva::SHA256_SIZE, sealedFor.bytes);
      Digest actual;
      if (!HashFile(package.string(), actual, why)) {
        report(launcher, "sealed for a package with SHA-256 " + HexDigest(sealedFor) + ", and " +
                             zorva::PACKAGE_FILE_NAME + " cannot be read: " + why);
      } else if (actual != sealedFor) {
        report(launcher, "sealed for a package with SHA-256 " + HexDigest(sealedFor) + ", not " +
                             zorva::PACKAGE_FILE_NAME + " (" + HexDigest(actual) +
                             "): the launcher would unpack nothing");
      }
      sealState = "sealed with its package's SHA-256";
    }
  }

  // SHA256SUMS: every file it lists has its digest, and it lists every file of the bundle.
  const fs::path sumsPath = dir / SUMS_FILE_NAME;
  std::string sumsText;
  std::vector<SumsLine> sums;
  std::string why;
  if (!ReadWholeFile(sumsPath, sumsText)) {
    report(sumsPath,
           "no list of digests in the bundle (" + CannotReadReason(sumsPath.string()) + ")");
  } else if (!ParseSums(sumsText, sums, why)) {
    report(sumsPath, why);
  } else {
    std::set<std::string> listed;
    for (const SumsLine& line : sums) {
      listed.insert(line.name);
      const fs::path file = dir / line.name;
      if (line.name.find_first_of("/\\") != std::string::npos) {
        report(sumsPath, "lists " + Printable(line.name) + ", which is not a file of the bundle");
        continue;
      }
      Digest actual;
      if (!HashFile(file.string(), actual, why)) {
        report(file, "listed in " + std::string(SUMS_FILE_NAME) + ", but cannot be read: " + why);
      } else if (actual != line.digest) {
        report(file, "SHA-256 " + HexDigest(actual) + ", " + SUMS_FILE_NAME + " lists " +
                         HexDigest(line.digest));
      } else {
        Detail("%s: the SHA-256 that %s lists", Printable(file.string()).c_str(), SUMS_FILE_NAME);
      }
    }
    std::vector<std::string> unlisted;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
      const std::string name = entry.path().filename().string();
      if (name != SUMS_FILE_NAME && listed.count(name) == 0) unlisted.push_back(name);
    }
    std::sort(unlisted.begin(), unlisted.end());
    for (const std::string& name : unlisted) {
      report(dir / name, std::string("not listed in ") + SUMS_FILE_NAME);
    }
  }
  if (problems > 0) return EXIT_FAILED;
  Say("%s: sound: the package, the launcher %s, %s as %s lists them", shownDir.c_str(),
      sealState.c_str(), Count(sums.size(), "file", "files").c_str(), SUMS_FILE_NAME);
  return 0;
}

}  // namespace qpk
