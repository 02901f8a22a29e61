// qpk bundle: writes a ready-to-ship setup folder: the launcher as Setup.exe, the folder packed
// into Pack.qpk, and the splash bitmap as setup.bmp.
//
// The launcher is the one given with --launcher; otherwise qpk looks for Setup.exe beside its own
// program file (as in a win32 build's bin/), then where an installation puts it
// (bin/qpk -> share/zorva-setup/Setup.exe), and then in the win32 preset's build tree next to
// its own (build/host/bin/qpk -> build/win32/bin/Setup.exe).
//
// The three files are written beside their names and put in place once all are complete: the
// package first (the step that may fail), then the launcher and the bitmap.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/setup_files.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/host_file.h"
#include "tools/qpk/output_file.h"
#include "tools/qpk/splash_bitmap.h"

namespace qpk {
namespace {

namespace fs = std::filesystem;

using zorva::INSTALLER_FILE_NAME;
using zorva::PACKAGE_FILE_NAME;
using zorva::SPLASH_BITMAP_NAME;

constexpr char LAUNCHER_NAME[] = "Setup.exe";

struct Options {
  std::string dir;
  std::string out;
  std::string splash;
  std::string launcher;
  std::vector<std::string> packOptions;  // the level, -q or -v, --follow-links: for the packer
  bool followLinks = false;
};

// -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  Arguments parsed;
  const OptionSpec output = {"output", 'o', "a folder name", true};
  const OptionSpec splash = {"splash", 0, "a bitmap file name", true};
  const OptionSpec launcher = {"launcher", 0, "a program file name", true};
  int status = ParseArguments(
      "bundle", argc, argv,
      {output, splash, launcher, LEVEL_OPTION, BEST_OPTION, FOLLOW_LINKS_OPTION}, parsed);
  if (status >= 0) return status;
  zorva::EncodeOptions encode;
  status = ApplyLevelOptions("bundle", parsed, encode);
  if (status >= 0) return status;
  if (parsed.operands.size() > 1) return UsageError("bundle", "expected one folder");
  if (parsed.operands.empty() || !parsed.Has("output")) {
    return UsageError("bundle", "expected DIR -o OUT [--splash IMAGE.bmp]");
  }
  options.dir = parsed.operands[0];
  options.out = *parsed.Value("output");
  if (parsed.Has("splash")) options.splash = *parsed.Value("splash");
  if (parsed.Has("launcher")) options.launcher = *parsed.Value("launcher");
  options.packOptions = {"--level=" + std::to_string(encode.level)};
  options.followLinks = parsed.Has(FOLLOW_LINKS_OPTION.name);
  if (options.followLinks) options.packOptions.push_back("--follow-links");
  if (CurrentVerbosity() == Verbosity::kQuiet) options.packOptions.push_back("-q");
  if (CurrentVerbosity() == Verbosity::kVerbose) options.packOptions.push_back("-v");
  return -1;
}

fs::path ProgramPath() {
  char path[zorva::platform::PATH_BUFFER_SIZE];
  if (zorva::platform::GetModulePath(path, sizeof path) == 0) return {};
  return fs::path(path);
}

// The places a launcher is looked for when --launcher is not given, in order.
std::vector<fs::path> LauncherCandidates() {
  std::vector<fs::path> candidates;
  const fs::path program = ProgramPath();
  if (program.empty()) return candidates;
  const fs::path bin = program.parent_path();
  candidates.push_back(bin / LAUNCHER_NAME);
  candidates.push_back((bin / ZORVA_LAUNCHER_FROM_BIN / LAUNCHER_NAME).lexically_normal());
  candidates.push_back(bin.parent_path().parent_path() / "win32" / "bin" / LAUNCHER_NAME);
  return candidates;
}

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The launcher starts "Installer.exe" from the root of the unpacked folder; Windows finds it
// whatever the case of its letters.
bool HasInstaller(const fs::path& dir) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (SameNameIgnoringCase(entry.path().filename().string(), INSTALLER_FILE_NAME) &&
        entry.is_regular_file(error)) {
      return true;
    }
  }
  return false;
}

int FindLauncher(const Options& options, fs::path& launcher, std::vector<uint8_t>& bytes) {
  std::error_code error;
  if (!options.launcher.empty()) {
    launcher = options.launcher;
    if (!fs::is_regular_file(launcher, error)) {
      return Fail("%s: no such launcher program", options.launcher.c_str());
    }
  } else {
    std::string tried;
    for (const fs::path& candidate : LauncherCandidates()) {
      if (fs::is_regular_file(candidate, error)) {
        launcher = candidate;
        break;
      }
      tried += "\n  " + candidate.string();
    }
    if (launcher.empty()) {
      return Fail(
          "bundle: no %s found; build the win32 preset or pass --launcher PATH (looked "
          "for:%s)",
          LAUNCHER_NAME, tried.c_str());
    }
  }
  if (!ReadWholeFile(launcher, bytes)) {
    return Fail("%s: cannot open for reading: %s", launcher.string().c_str(),
                CannotReadReason(launcher.string()).c_str());
  }
  if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
    return Fail("%s: not a Windows program", launcher.string().c_str());
  }
  return 0;
}

// Writes `bytes` into the temporary file of `to`, to be committed later.
bool WriteOutput(const fs::path& to, const std::vector<uint8_t>& bytes, OutputFile& output) {
  if (!output.Create(to.string())) {
    Fail("%s: cannot create: %s", to.string().c_str(), output.error().c_str());
    return false;
  }
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), output.stream()) != bytes.size()) {
    Fail("%s: cannot write: %s", to.string().c_str(), ErrnoText(errno).c_str());
    return false;
  }
  return true;
}

bool CommitOutput(const fs::path& to, OutputFile& output) {
  if (output.Commit()) return true;
  Fail("%s: %s", to.string().c_str(), output.error().c_str());
  return false;
}

}  // namespace

int CommandBundle(int argc, char** argv) {
  Options options;
  const int status = ParseOptions(argc, argv, options);
  if (status >= 0) return status;
  std::error_code error;

  // Everything is checked before anything is written.
  if (!fs::is_directory(options.dir, error)) {
    return Fail("%s: %s", options.dir.c_str(), NotAFolderReason(options.dir).c_str());
  }
  if (!HasInstaller(options.dir)) {
    return Fail("%s: no %s at the top of the folder; the launcher would have nothing to start",
                options.dir.c_str(), INSTALLER_FILE_NAME);
  }
  if (!CheckFolderNames(options.dir, options.followLinks)) return 1;
  if (IsWithin(options.out, options.dir)) {
    return Fail("%s: the output folder must not be inside the folder it packs",
                options.out.c_str());
  }
  SplashBitmapInfo splash;
  std::vector<uint8_t> splashBytes;
  if (!options.splash.empty()) {
    if (!ReadWholeFile(options.splash, splashBytes)) {
      return Fail("%s: cannot open for reading: %s", options.splash.c_str(),
                  CannotReadReason(options.splash).c_str());
    }
    const std::string problem = CheckSplashBitmap(splashBytes, &splash);
    if (!problem.empty()) return Fail("%s: %s", options.splash.c_str(), problem.c_str());
  }
  fs::path launcher;
  std::vector<uint8_t> launcherBytes;
  if (FindLauncher(options, launcher, launcherBytes) != 0) return 1;

  const fs::path out = options.out;
  fs::create_directories(out, error);
  if (!fs::is_directory(out, error)) {
    return Fail("%s: cannot create the output folder: %s", options.out.c_str(),
                error ? error.message().c_str() : "a file has its name");
  }
  const fs::path launcherOut = out / LAUNCHER_NAME;
  const fs::path splashOut = out / SPLASH_BITMAP_NAME;
  OutputFile launcherOutput;
  OutputFile splashOutput;
  if (!WriteOutput(launcherOut, launcherBytes, launcherOutput)) return 1;
  if (!options.splash.empty() && !WriteOutput(splashOut, splashBytes, splashOutput)) return 1;

  std::string packagePath = (out / PACKAGE_FILE_NAME).string();
  std::vector<std::string> packArguments = {"-o", packagePath};
  packArguments.insert(packArguments.end(), options.packOptions.begin(), options.packOptions.end());
  packArguments.insert(packArguments.end(), {"--", options.dir});
  std::vector<char*> packArgv;
  for (std::string& a : packArguments) packArgv.push_back(a.data());
  if (CommandPack(static_cast<int>(packArgv.size()), packArgv.data()) != 0) return 1;

  if (!CommitOutput(launcherOut, launcherOutput)) return 1;
  Say("%s: the launcher, from %s", launcherOut.string().c_str(), launcher.string().c_str());
  if (!options.splash.empty()) {
    if (!CommitOutput(splashOut, splashOutput)) return 1;
    Say("%s: %dx%d, %d bits a pixel", splashOut.string().c_str(), splash.width, splash.height,
        splash.bitsPerPixel);
  } else if (fs::exists(splashOut, error)) {
    // A bitmap left from an earlier bundle would be shown by this one.
    fs::remove(splashOut, error);
    Say("%s: removed (no --splash given)", splashOut.string().c_str());
  }
  return 0;
}

}  // namespace qpk
