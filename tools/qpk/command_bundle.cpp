// qpk bundle: writes a ready-to-ship setup folder: the launcher as Setup.exe, the folder packed
// into Pack.qpk, and the splash bitmap as setup.bmp.
//
// The launcher is the one given with --launcher; otherwise qpk looks for Setup.exe beside its own
// program file (as in a win32 build's bin/), then where an installation puts it
// (bin/qpk -> share/zorva-setup/Setup.exe), and then in the win32 preset's build tree next to
// its own (build/host/bin/qpk -> build/win32/bin/Setup.exe).
//
// The files are written beside their names and put in place once each is complete: the package
// first (the step that may fail), then the launcher (sealed with the package's SHA-256 when
// asked), the bitmap, and SHA256SUMS, the digests of the other files as sha256sum -c reads them.
//
// Before anything is written, bundle refuses what would give a setup that silently does
// nothing or ships what was not meant: an Installer.exe that is no 32-bit Windows program, a
// splash the launcher could not load, and an output folder that holds anything but an earlier
// bundle (unless --force).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/setup_files.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/bundle_files.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/host_file.h"
#include "tools/qpk/name_report.h"
#include "tools/qpk/output_file.h"
#include "tools/qpk/splash_bitmap.h"

namespace qpk {
namespace {

namespace fs = std::filesystem;

using zorva::INSTALLER_FILE_NAME;
using zorva::PACKAGE_FILE_NAME;
using zorva::SPLASH_BITMAP_NAME;

struct Options {
  std::string dir;
  std::string out;
  std::string splash;
  std::string launcher;
  bool seal = false;
  bool force = false;
  std::vector<std::string> packOptions;  // the level, --jobs, -q or -v, --follow-links: for the
                                         // packer
  bool followLinks = false;
};

// -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  Arguments parsed;
  const OptionSpec output = {"output", 'o', "a folder name", true};
  const OptionSpec splash = {"splash", 0, "a bitmap file name", true};
  const OptionSpec launcher = {"launcher", 0, "a program file name", true};
  const OptionSpec seal = {"seal", 0, nullptr};
  const OptionSpec force = {"force", 0, nullptr};
  int status = ParseArguments("bundle", argc, argv,
                              {output, splash, launcher, seal, force, LEVEL_OPTION, BEST_OPTION,
                               FAST_OPTION, JOBS_OPTION, FOLLOW_LINKS_OPTION},
                              parsed);
  if (status >= 0) return status;
  zorva::EncodeOptions encode;
  status = ApplyLevelOptions("bundle", parsed, encode);
  if (status >= 0) return status;
  unsigned threads = 0;
  status = ApplyJobsOption("bundle", parsed, threads);
  if (status >= 0) return status;
  options.seal = parsed.Has("seal");
  options.force = parsed.Has("force");
  if (parsed.operands.size() > 1) return UsageError("bundle", "expected one folder");
  if (parsed.operands.empty() || !parsed.Has("output")) {
    return UsageError("bundle", "expected DIR -o OUT [--splash IMAGE.bmp]");
  }
  options.dir = parsed.operands[0];
  options.out = *parsed.Value("output");
  if (parsed.Has("splash")) options.splash = *parsed.Value("splash");
  if (parsed.Has("launcher")) options.launcher = *parsed.Value("launcher");
  options.packOptions = {"--level=" + std::to_string(encode.level)};
  if (threads != 0) options.packOptions.push_back("--jobs=" + std::to_string(threads));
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

// The launcher starts "Installer.exe" from the root of the unpacked folder; Windows finds it
// whatever the case of its letters. The file's path, or an empty one.
fs::path FindInstaller(const fs::path& dir) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (SameNameIgnoringCase(entry.path().filename().string(), INSTALLER_FILE_NAME) &&
        entry.is_regular_file(error)) {
      return entry.path();
    }
  }
  return {};
}

uint32_t Little(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// What the file is, when it is not a program the launcher can start on 32-bit Windows (a PE
// program for i386): "" for such a program.
std::string InstallerProblem(const std::vector<uint8_t>& b) {
  if (b.empty()) return "it is empty";
  if (b.size() < 2 || b[0] != 'M' || b[1] != 'Z') {
    if (b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') {
      return "it is an ELF program (for Linux or another Unix)";
    }
    if (b.size() >= 2 && b[0] == '#' && b[1] == '!') return "it is a script";
    if (b.size() >= 2 && b[0] == 'P' && b[1] == 'K') return "it is a zip archive";
    bool text = true;
    for (size_t i = 0; i < b.size() && i < 4096; ++i) {
      text = text && (b[i] >= 0x20 || b[i] == '\t' || b[i] == '\n' || b[i] == '\r');
    }
    return text ? "it is a text file" : "it has no 'MZ' signature of a Windows program";
  }
  const uint32_t pe = b.size() >= 0x40 ? Little(b, 0x3C, 4) : 0;
  if (pe == 0 || uint64_t(pe) + 24 > b.size() || std::memcmp(&b[pe], "PE\0\0", 4) != 0) {
    return "it is an MZ program with no PE header (a program for DOS)";
  }
  const uint32_t machine = Little(b, pe + 4, 2);
  const uint32_t characteristics = Little(b, pe + 22, 2);
  char text[96];
  if (machine != 0x14C) {
    const char* what = machine == 0x8664   ? "a 64-bit Windows program (x86-64)"
                       : machine == 0xAA64 ? "a Windows program for ARM64"
                       : machine == 0x1C4  ? "a Windows program for ARM"
                                           : nullptr;
    if (what != nullptr) return std::string("it is ") + what;
    std::snprintf(text, sizeof text, "it is a PE file for machine 0x%04X, not i386", machine);
    return text;
  }
  if ((characteristics & 0x2000) != 0) return "it is a DLL, not a program";
  if ((characteristics & 0x0002) == 0) return "its PE header does not mark it executable";
  return "";
}

// The names of an earlier bundle, which bundle replaces; anything else in the output folder
// would ship with the setup.
bool IsBundleFileName(const std::string& name) {
  for (const char* own : {LAUNCHER_NAME, PACKAGE_FILE_NAME, SPLASH_BITMAP_NAME, SUMS_FILE_NAME}) {
    if (SameNameIgnoringCase(name, own)) return true;
  }
  return false;
}

// What of the output folder is not an earlier bundle's: its names, or none.
std::vector<std::string> ForeignEntries(const fs::path& out) {
  std::vector<std::string> foreign;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(out, error)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(error) || !IsBundleFileName(name)) {
      foreign.push_back(Printable(name) + (entry.is_directory(error) ? "/" : ""));
    }
  }
  std::sort(foreign.begin(), foreign.end());
  return foreign;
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

// Whether the program carries a signature (the PE header's certificate table): sealing would
// break it, since the signature covers the bytes the seal changes.
bool IsSigned(const std::vector<uint8_t>& program) {
  uint32_t checksum = 0;
  size_t field = 0;
  if (!PeChecksum(program, checksum, field)) return false;
  // The optional header's data directories: PE32's start 96 bytes in, the certificate table is
  // the fifth; the checksum field lies 64 bytes in.
  const size_t security = field - 64 + 96 + 4 * 8;
  return security + 8 <= program.size() && Little(program, security + 4, 4) != 0;
}

// Writes the seal (the package's digest, or all zero for an unsealed bundle) into the
// launcher's bytes. 0, or the exit status.
int SealLauncher(const fs::path& launcher, std::vector<uint8_t>& bytes, size_t slot,
                 const Digest& digest) {
  std::string why;
  if (!WriteSeal(bytes, slot, digest, why)) {
    return Fail("%s: cannot seal: %s", launcher.string().c_str(), why.c_str());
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
  const fs::path installer = FindInstaller(options.dir);
  if (installer.empty()) {
    return Fail("%s: no %s at the top of the folder; the launcher would have nothing to start",
                options.dir.c_str(), INSTALLER_FILE_NAME);
  }
  std::vector<uint8_t> installerBytes;
  if (!ReadWholeFile(installer, installerBytes)) {
    return Fail("%s: cannot open for reading: %s", installer.string().c_str(),
                CannotReadReason(installer.string()).c_str());
  }
  const std::string installerProblem = InstallerProblem(installerBytes);
  if (!installerProblem.empty()) {
    return Fail("%s: not a 32-bit Windows program: %s; the launcher could not start it",
                installer.string().c_str(), installerProblem.c_str());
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
    if (splash.width > LARGE_SPLASH_WIDTH || splash.height > LARGE_SPLASH_HEIGHT) {
      Warn(
          "warning: %s: %dx%d pixels, larger than a screen of %dx%d; the splash is shown at "
          "its own size, centred, and what passes the screen is cut off",
          options.splash.c_str(), splash.width, splash.height, LARGE_SPLASH_WIDTH,
          LARGE_SPLASH_HEIGHT);
    }
  }
  fs::path launcher;
  std::vector<uint8_t> launcherBytes;
  if (FindLauncher(options, launcher, launcherBytes) != 0) return 1;
  size_t slot = 0;
  std::string why;
  const bool haveSlot = FindSealDigest(launcherBytes, slot, why);
  if (options.seal) {
    if (!haveSlot) {
      return Fail("%s: cannot seal: the launcher %s", launcher.string().c_str(), why.c_str());
    }
    if (IsSigned(launcherBytes)) {
      return Fail(
          "%s: cannot seal a signed launcher: the seal would break its signature; seal "
          "the unsigned one, then sign the bundle's Setup.exe",
          launcher.string().c_str());
    }
  }

  const fs::path out = options.out;
  if (fs::exists(out, error) && fs::is_directory(out, error) && !options.force) {
    const std::vector<std::string> foreign = ForeignEntries(out);
    if (!foreign.empty()) {
      std::string names;
      for (size_t i = 0; i < foreign.size() && i < 5; ++i) names += (i ? ", " : "") + foreign[i];
      if (foreign.size() > 5) names += ", ...";
      return Fail(
          "%s: the folder holds what no bundle writes (%s), which would ship with the "
          "setup; bundle into an empty folder, or give --force",
          options.out.c_str(), names.c_str());
    }
  }
  fs::create_directories(out, error);
  if (!fs::is_directory(out, error)) {
    return Fail("%s: cannot create the output folder: %s", options.out.c_str(),
                error ? error.message().c_str() : "a file has its name");
  }
  const fs::path launcherOut = out / LAUNCHER_NAME;
  const fs::path splashOut = out / SPLASH_BITMAP_NAME;
  const fs::path sumsOut = out / SUMS_FILE_NAME;
  OutputFile launcherOutput;
  OutputFile splashOutput;
  OutputFile sumsOutput;
  if (!launcherOutput.Create(launcherOut.string())) {
    return Fail("%s: cannot create: %s", launcherOut.string().c_str(),
                launcherOutput.error().c_str());
  }
  if (!options.splash.empty() && !WriteOutput(splashOut, splashBytes, splashOutput)) return 1;

  std::string packagePath = (out / PACKAGE_FILE_NAME).string();
  std::vector<std::string> packArguments = {"-o", packagePath};
  packArguments.insert(packArguments.end(), options.packOptions.begin(), options.packOptions.end());
  packArguments.insert(packArguments.end(), {"--", options.dir});
  std::vector<char*> packArgv;
  for (std::string& a : packArguments) packArgv.push_back(a.data());
  if (CommandPack(static_cast<int>(packArgv.size()), packArgv.data()) != 0) return 1;
  Digest packageDigest;
  if (!HashFile(packagePath, packageDigest, why)) {
    return Fail("%s: cannot read: %s", packagePath.c_str(), why.c_str());
  }

  // A launcher taken from a sealed bundle is unsealed again unless --seal is given.
  bool sealed = false;
  if (haveSlot) {
    const Digest none;
    Digest current;
    std::memcpy(current.bytes, &launcherBytes[slot], sizeof current.bytes);
    const Digest& wanted = options.seal ? packageDigest : none;
    if (current != wanted && IsSigned(launcherBytes)) {
      return Fail(
          "%s: the launcher is signed and sealed for another package; unsealing it would break "
          "its signature: bundle with the unsigned launcher",
          launcher.string().c_str());
    }
    if (current != wanted && SealLauncher(launcher, launcherBytes, slot, wanted) != 0) return 1;
    sealed = options.seal;
  }
  if (std::fwrite(launcherBytes.data(), 1, launcherBytes.size(), launcherOutput.stream()) !=
      launcherBytes.size()) {
    return Fail("%s: cannot write", launcherOut.string().c_str());
  }
  if (!CommitOutput(launcherOut, launcherOutput)) return 1;
  if (sealed) {
    Say("%s: the launcher, from %s, sealed with the package's SHA-256 %s",
        launcherOut.string().c_str(), launcher.string().c_str(), HexDigest(packageDigest).c_str());
  } else {
    Say("%s: the launcher, from %s", launcherOut.string().c_str(), launcher.string().c_str());
  }
  std::vector<SumsLine> sums = {{HashBytes(launcherBytes), LAUNCHER_NAME},
                                {packageDigest, PACKAGE_FILE_NAME}};
  if (!options.splash.empty()) {
    if (!CommitOutput(splashOut, splashOutput)) return 1;
    Say("%s: %dx%d, %d bits a pixel", splashOut.string().c_str(), splash.width, splash.height,
        splash.bitsPerPixel);
    sums.push_back({HashBytes(splashBytes), SPLASH_BITMAP_NAME});
  } else if (fs::exists(splashOut, error)) {
    // A bitmap left from an earlier bundle would be shown by this one.
    fs::remove(splashOut, error);
    Say("%s: removed (no --splash given)", splashOut.string().c_str());
  }
  const std::string sumsText = FormatSums(sums);
  if (!WriteOutput(sumsOut, std::vector<uint8_t>(sumsText.begin(), sumsText.end()), sumsOutput) ||
      !CommitOutput(sumsOut, sumsOutput)) {
    return 1;
  }
  Say("%s: the SHA-256 of %s", sumsOut.string().c_str(),
      Count(sums.size(), "file", "files").c_str());
  return 0;
}

}  // namespace qpk
