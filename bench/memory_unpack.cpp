// Peak resident memory of the launcher's unpacking, whatever the package's size.
//
//   memory_unpack [WORK_DIR]
//
// Writes packages of about 1 MB, 100 MB and 1 GB into WORK_DIR (default: a fresh folder under
// the temporary folder), each in two shapes: many files of 280 KB members over a few
// directories, and one file that is a single member. Each package is unpacked by UnpackPackage
// in a process of its own (this program started again with --unpack), with TMPDIR pointing into
// WORK_DIR, and the peak resident set size of that process (its VmHWM) is printed beside the
// floor: the same process unpacking an empty package. The figures should stay flat with the
// package's bytes: the decoder streams from file to file. What does grow is the catalogue,
// which is held whole, one entry (with its 260-byte name field) per record: hence the records
// column. Build it without sanitizers (the host-release preset): they inflate and blur every
// figure.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "package/unpack_package.h"
#include "platform/platform.h"
#include "platform/work_dirs.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t MB = 1024 * 1024;
constexpr size_t MEMBER_PLAIN_BYTES = 512 * 1024;  // encodes to about 256 KB

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "memory_unpack: %s\n", what.c_str());
  std::exit(1);
}

// Text-like bytes with some noise: encodes to roughly half its size.
void MixedBytes(std::vector<uint8_t>& out, size_t n, uint32_t& seed) {
  static const char* const words[] = {"setup ",     "package ", "member ",    "the ",
                                      "installer ", "folder ",  "of ",        "and ",
                                      "window ",    "decoded ", "temporary ", "file "};
  out.clear();
  while (out.size() < n) {
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 28) == 0) {
      uint32_t x = seed;
      for (int i = 0; i < 24 && out.size() < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(uint8_t(x));
      }
    } else {
      for (const char* w = words[(seed >> 16) % 12]; *w != 0 && out.size() < n; ++w) {
        out.push_back(uint8_t(*w));
      }
    }
  }
}

void PutNumber(std::FILE* out, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  if (std::fwrite(b, 1, 4, out) != 4) Die("write failed");
}

struct Record {
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
};

void PutRecords(std::FILE* out, const std::vector<Record>& records) {
  PutNumber(out, uint32_t(records.size()));
  for (const Record& r : records) {
    PutNumber(out, uint32_t(r.name.size()));
    if (std::fwrite(r.name.data(), 1, r.name.size(), out) != r.name.size()) Die("write failed");
    PutNumber(out, r.offset);
    PutNumber(out, r.size);
  }
}

uint64_t CatalogueLength(const std::vector<Record>& dirs, const std::vector<Record>& files) {
  uint64_t n = 8;
  for (const Record& r : dirs) n += 12 + r.name.size();
  for (const Record& r : files) n += 12 + r.name.size();
  return n;
}

std::vector<uint8_t> EncodeBytes(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> member;
  if (zorva::EncodeBuffer(plain.data(), plain.size(), member).status != zorva::EncodeStatus::kOk)
    Die("encoding failed");
  return member;
}

// Many files: distinct members of about 256 KB each until the package reaches `target`.
uint64_t WriteManyFiles(const std::string& path, uint64_t target, size_t& records) {
  uint32_t seed = 1;
  std::vector<uint8_t> plain;
  MixedBytes(plain, MEMBER_PLAIN_BYTES, seed);
  const std::vector<uint8_t> member = EncodeBytes(plain);
  static const char script[] = "#!/bin/sh\nexit 0\n";
  const std::vector<uint8_t> installer =
      EncodeBytes(std::vector<uint8_t>(script, script + sizeof script - 1));

  std::vector<Record> dirs;
  for (int d = 0; d < 8; ++d) dirs.push_back({"\\dir" + std::to_string(d)});
  std::vector<Record> files = {{"\\Installer.exe", 0, uint32_t(installer.size())}};
  uint64_t offset = installer.size();
  for (uint64_t i = 0; offset + member.size() <= target || i == 0; ++i) {
    files.push_back({"\\dir" + std::to_string(i % 8) + "\\file" + std::to_string(i) + ".bin",
                     uint32_t(offset), uint32_t(member.size())});
    offset += member.size();
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) Die(path + ": cannot create");
  PutRecords(out, dirs);
  PutRecords(out, files);
  std::fwrite(installer.data(), 1, installer.size(), out);
  // The members are the same bytes written again and again: the unpacking cannot tell.
  for (size_t i = 1; i < files.size(); ++i) std::fwrite(member.data(), 1, member.size(), out);
  if (std::fclose(out) != 0) Die(path + ": write failed");
  records = dirs.size() + files.size();
  return CatalogueLength(dirs, files) + offset;
}

// One file, one member of about `target` bytes, encoded from a stream of mixed bytes.
uint64_t WriteOneFile(const std::string& path, uint64_t target, const std::string& scratch) {
  // Mixed bytes encode to about half: write twice the target's worth of plain input.
  const uint64_t plainSize = 2 * target;
  {
    std::FILE* plainFile = std::fopen(scratch.c_str(), "wb");
    if (plainFile == nullptr) Die(scratch + ": cannot create");
    uint32_t seed = 7;
    std::vector<uint8_t> block;
    for (uint64_t done = 0; done < plainSize; done += block.size()) {
      MixedBytes(block, size_t(std::min<uint64_t>(MB, plainSize - done)), seed);
      std::fwrite(block.data(), 1, block.size(), plainFile);
    }
    if (std::fclose(plainFile) != 0) Die(scratch + ": write failed");
  }
  std::vector<Record> dirs;
  std::vector<Record> files = {{"\\big.bin", 0, 0}};
  const uint64_t dataStart = CatalogueLength(dirs, files);
  std::FILE* out = std::fopen(path.c_str(), "wb+");
  std::FILE* in = std::fopen(scratch.c_str(), "rb");
  if (out == nullptr || in == nullptr) Die(path + ": cannot create");
  PutRecords(out, dirs);
  PutRecords(out, files);  // placeholder, rewritten with the member's size
  zorva::EncodeResult e = zorva::EncodeStreamToSinks(
      in, uint32_t(plainSize), zorva::WriteToStdioFile, out, nullptr, nullptr);
  std::fclose(in);
  std::remove(scratch.c_str());
  if (e.status != zorva::EncodeStatus::kOk) Die("encoding failed");
  files[0].size = uint32_t(e.memberBytes);
  std::fseek(out, 0, SEEK_SET);
  PutRecords(out, dirs);
  PutRecords(out, files);
  if (std::fclose(out) != 0) Die(path + ": write failed");
  return dataStart + e.memberBytes;
}

// Unpacks the package in a process of its own; its peak resident set in KB. The child reports
// its own high-water mark (VmHWM): the rusage of a spawned child also counts the parent's
// resident set at the moment of the spawn, which is not the unpacking's.
long MeasureUnpack(const std::string& self, const std::string& package, const std::string& temp,
                   double& seconds) {
  fs::create_directories(temp);
  const std::string command = "TMPDIR='" + temp + "' '" + self + "' --unpack '" + package + "'";
  auto start = std::chrono::steady_clock::now();
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) Die("cannot start " + self);
  long kb = -1;
  if (std::fscanf(child, "%ld", &kb) != 1) kb = -1;
  const int status = pclose(child);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0 || kb < 0) Die("the unpacking process failed on " + package);
  return kb;
}

// The peak resident set of this process so far, in KB (VmHWM of /proc/self/status).
long PeakResidentKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// The child: unpack the package into a fresh install directory under TMPDIR, check that
// something arrived, remove it again, as the launcher does, and print the peak resident set.
int UnpackChild(const char* package) {
  zorva::platform::Directory install;
  zorva::platform::PathBuffer installDir;
  if (!zorva::CreateInstallDir(install, installDir)) return 2;
  zorva::platform::File packageFile;
  packageFile.OpenToReadHeld(package);
  const int opened = zorva::UnpackPackage(packageFile, install);
  packageFile.Close();
  uint64_t bytes = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(installDir.Text())) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  zorva::RemoveTree(install);
  if (opened != 1) return 3;
  if (bytes == 0 && std::string(package).find("empty") == std::string::npos) return 4;
  std::printf("%ld\n", PeakResidentKb());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--unpack") return UnpackChild(argv[2]);
  const bool askedForHelp =
      argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
  if (argc > 2 || askedForHelp) {
    std::fprintf(askedForHelp ? stdout : stderr, "usage: memory_unpack [WORK_DIR]\n");
    return askedForHelp ? 0 : 2;
  }
#if defined(__SANITIZE_ADDRESS__)
  std::printf("note: built with AddressSanitizer; figures are not the launcher's\n");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  std::printf("note: built with AddressSanitizer; figures are not the launcher's\n");
#endif
#endif
  fs::path work = argc == 2
                      ? fs::path(argv[1])
                      : fs::temp_directory_path() / ("zorva-memory-" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  const std::string empty = (work / "empty.qpk").string();
  {
    std::FILE* f = std::fopen(empty.c_str(), "wb");
    if (f == nullptr) Die(empty + ": cannot create");
    PutNumber(f, 0);
    PutNumber(f, 0);
    std::fclose(f);
  }
  double seconds = 0;
  const long floorKb = MeasureUnpack(self, empty, (work / "tmp").string(), seconds);
  std::printf("%-22s %14s %8s %12s %10s %9s\n", "package", "bytes", "records", "peak RSS KB",
              "over floor", "seconds");
  std::printf("%-22s %14d %8d %12ld %10s %9.2f\n", "empty", 8, 0, floorKb, "-", seconds);

  const struct {
    const char* label;
    uint64_t bytes;
  } sizes[] = {{"1 MB", MB}, {"100 MB", 100 * MB}, {"1 GB", 1024 * MB}};
  for (const auto& size : sizes) {
    for (bool single : {false, true}) {
      const std::string package = (work / "pack.qpk").string();
      size_t records = 1;
      uint64_t written = single ? WriteOneFile(package, size.bytes, (work / "plain.bin").string())
                                : WriteManyFiles(package, size.bytes, records);
      long kb = MeasureUnpack(self, package, (work / "tmp").string(), seconds);
      std::string label = std::string(size.label) + (single ? ", one file" : ", many files");
      std::printf("%-22s %14llu %8zu %12ld %+10ld %9.2f\n", label.c_str(),
                  (unsigned long long)written, records, kb, kb - floorKb, seconds);
      std::fflush(stdout);
      fs::remove(package);
    }
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
