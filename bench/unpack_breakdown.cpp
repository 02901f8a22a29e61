// Where the launcher's time goes, on Win32 (under Wine): the same calls as Setup.exe makes
// (CreateInstallDir, UnpackPackageTo, RemoveTree), timed through an unpack observer, over several
// rounds; the members decoded in memory on their own, which is what decoding alone costs; and
// what the file system's calls cost here, one by one.
//
// usage: unpack_breakdown.exe PACK.QPK TEMP_DIR [ROUNDS]
// TEMP_DIR (a Windows path) becomes the temporary folder; it must be empty and stays empty.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/stream_decoder.h"
#include "package/catalogue_reader.h"
#include "package/unpack_package.h"
#include "platform/work_dirs.h"

namespace {

// Seconds on the performance counter, of use only as differences. The frequency is asked for once,
// on the first call; at 10,000,000 ticks a second, a count 25,000,000 higher is 2.5 seconds later.
double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(frequency.QuadPart);
}

// Takes a copy, so sorting leaves the caller's order alone. There must be at least one value,
// which main ensures by running at least one round. {4, 1, 3} gives 3, and {4, 1, 3, 2} gives (2 +
// 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The moments an unpacking passes, as its observer sees them.
class PhaseClock : public zorva::UnpackObserver {
 public:
  // Called just before each unpacking. The member, file and byte counts begin anew, so after the
  // last round they are that round's alone.
  void Start() {
    start = stagingMade = catalogueRead = lastStaged = lastDecoded = Now();
    members = decoded = 0;
    decodedBytes = 0;
  }
  void StagingDirMade(const char*, bool, uint32_t) override { stagingMade = Now(); }
  // lastStaged moves with this mark, so a package without members shows a staging time of zero.
  void CatalogueRead(const zorva::CatalogueResult&) override { catalogueRead = lastStaged = Now(); }
  void MemberStaged(const zorva::PackEntry&, zorva::ExtractStatus, uint32_t) override {
    // lastDecoded moves too: if no file is decoded afterwards, lastDecoded - lastStaged is zero
    // rather than negative.
    lastStaged = lastDecoded = Now();
    ++members;
  }
  void FileDecoded(const char*, const zorva::DecodeResult& result, uint32_t) override {
    lastDecoded = Now();
    ++decoded;
    decodedBytes += result.bytesProduced;
    if (result.status != zorva::DecodeStatus::kOk) ++faults;
  }

  double start = 0, stagingMade = 0, catalogueRead = 0, lastStaged = 0, lastDecoded = 0;
  int members = 0, decoded = 0, faults = 0;
  unsigned long long decodedBytes = 0;
};

// Indexes both PHASE_NAMES and the phases array in main, so the order of the names must follow
// this one. kTotal is the whole round, not a step of it, and kPhases is the number of rows.
enum Phase {
  kInstallDir,
  kStagingDir,
  kCatalogue,
  kStaging,
  kExpansion,
  kStagingRemoval,
  kInstallRemoval,
  kTotal,
  kPhases
};
const char* const PHASE_NAMES[kPhases] = {
    "CreateInstallDir",
    "CreateStagingDir",
    "open package, read catalogue",
    "stage directories and members",
    "expand tree (list, decode files, each staged file removed)",
    "RemoveTree(staging)",
    "RemoveTree(install)",
    "total",
};

// The context must point to an unsigned long long. Returning true reports each block as accepted.
bool CountingSink(void* context, const uint8_t*, size_t size) {
  *static_cast<unsigned long long*>(context) += size;
  return true;
}

// Every member decoded from memory to a counting sink: the decoder's own time, no file touched.
double DecodeInMemory(const char* packPath, unsigned long long& bytes) {
  std::FILE* in = std::fopen(packPath, "rb");
  if (in == nullptr) return -1;
  zorva::EntryList directories, files;
  const zorva::CatalogueResult catalogue = zorva::ReadCatalogue(in, directories, files);
  std::vector<uint8_t> package;
  // The whole file is loaded, not just the members, since MemberPosition's results are used as
  // offsets from its first byte.
  std::fseek(in, 0, SEEK_END);
  package.resize(size_t(std::ftell(in)));
  std::fseek(in, 0, SEEK_SET);
  const size_t got = std::fread(package.data(), 1, package.size(), in);
  std::fclose(in);
  // Either failure gives -1 in place of seconds, as does a package that cannot be opened; `bytes`
  // is then left as it was.
  if (catalogue.status != zorva::CatalogueStatus::kOk || got != package.size()) return -1;
  bytes = 0;
  // Started only after the load, so reading the file is not counted.
  const double start = Now();
  for (const zorva::PackEntry* e = files.head; e != nullptr; e = e->next) {
    const int32_t position = zorva::MemberPosition(catalogue.dataStart, *e);
    // Skips a member that has no position or reaches past the loaded bytes: position 900 with size
    // 200 in a package of 1000 bytes ends at 1100 and is left out. The sum is taken in 64 bits, so
    // a large position does not wrap at 32.
    if (position < 0 || uint64_t(position) + e->size > package.size()) continue;
    zorva::DecodeMemberToSink(package.data() + position, e->size, CountingSink, &bytes);
  }
  return Now() - start;
}

// --- what single file system calls cost ---

void Line(const char* what, double seconds, int calls, const char* unit = "call") {
  // Prints one table row: 400 calls in 0.02 seconds show as 20.0 ms and 50.0 us each. `calls` must
  // not be zero.
  std::printf("| %s | %d | %.1f | %.1f us/%s |\n", what, calls, seconds * 1e3,
              seconds * 1e6 / calls, unit);
}

// The tests share 400 names, and each leaves the files or the absence of files that the next one
// needs, so their order matters. `dir` must exist and should be empty, as the listing test counts
// whatever is in it.
void MeasureFileCalls(const std::string& dir) {
  const int files = 400;
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) names.push_back(dir + "\\f" + std::to_string(i) + ".bin");
  std::vector<char> block(1 << 20, 'x');
  std::printf("\n| file system call | calls | ms | each |\n|---|--:|--:|--:|\n");

  double t = Now();
  for (const std::string& n : names)
    CloseHandle(CreateFileA(n.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  Line("CreateFileA (new, empty) + CloseHandle", Now() - t, files);
  t = Now();
  for (const std::string& n : names)
    CloseHandle(
        CreateFileA(n.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  Line("CreateFileA (open existing) + CloseHandle", Now() - t, files);
  t = Now();
  // Besides being timed, this frees the names for CREATE_NEW below, which fails on a file that
  // exists.
  for (const std::string& n : names) DeleteFileA(n.c_str());
  Line("DeleteFileA (empty file)", Now() - t, files);
  // A file of 4 KB written and closed, then deleted: created as new, and created by emptying
  // (CREATE_ALWAYS, what fopen's "wb" does), which under Wine on ext4 forces the file to disk on
  // closing and frees its blocks on deletion.
  for (DWORD disposition : {DWORD(CREATE_NEW), DWORD(CREATE_ALWAYS)}) {
    const char* how = disposition == CREATE_NEW ? "CREATE_NEW" : "CREATE_ALWAYS";
    t = Now();
    for (const std::string& n : names) {
      HANDLE h = CreateFileA(n.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
      DWORD done = 0;
      WriteFile(h, block.data(), 4096, &done, nullptr);
      CloseHandle(h);
    }
    char what[80];
    std::snprintf(what, sizeof what, "CreateFileA %s + 4 KB WriteFile + CloseHandle", how);
    Line(what, Now() - t, files);
    t = Now();
    for (const std::string& n : names) DeleteFileA(n.c_str());
    std::snprintf(what, sizeof what, "DeleteFileA of those files (%s)", how);
    Line(what, Now() - t, files);
  }
  t = Now();
  // These files stay in place for the next three tests, which open, query and list them.
  for (const std::string& n : names) std::fclose(std::fopen(n.c_str(), "wb"));
  Line("fopen(\"wb\") + fclose (new, empty)", Now() - t, files);
  t = Now();
  for (const std::string& n : names) std::fclose(std::fopen(n.c_str(), "rb"));
  Line("fopen(\"rb\") + fclose", Now() - t, files);
  t = Now();
  for (const std::string& n : names) GetFileAttributesA(n.c_str());
  Line("GetFileAttributesA", Now() - t, files);
  t = Now();
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir + "\\*.*").c_str(), &entry);
  // FindFirstFileA has already delivered the first entry. The entries . and .. count as well, so
  // 400 files make 402.
  int listed = 1;
  while (FindNextFileA(search, &entry)) ++listed;
  FindClose(search);
  Line("FindFirstFileA/FindNextFileA", Now() - t, listed, "entry");
  // Left out of the timing. The names must be free, as CreateDirectoryA fails where a file already
  // has the name.
  for (const std::string& n : names) DeleteFileA(n.c_str());
  t = Now();
  for (const std::string& n : names) CreateDirectoryA(n.c_str(), nullptr);
  Line("CreateDirectoryA", Now() - t, files);
  t = Now();
  for (const std::string& n : names) RemoveDirectoryA(n.c_str());
  Line("RemoveDirectoryA", Now() - t, files);

  // 32 MB written and read in blocks of each size, through one handle.
  const std::string big = dir + "\\big.bin";
  // 33,554,432 bytes, which each block size divides evenly, into 8192, 512, 128 and 32 calls. The
  // largest size is exactly the length of `block`; a larger one would run past its end.
  const DWORD total = 32u << 20;
  for (DWORD size : {4096u, 65536u, 262144u, 1048576u}) {
    HANDLE h = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    t = Now();
    for (DWORD at = 0; at < total; at += size) WriteFile(h, block.data(), size, &done, nullptr);
    // Taken before CloseHandle, so the cost of closing stays out of the rate. A megabyte here is
    // 1,000,000 bytes: 0.05 seconds give 671 MB/s.
    const double w = Now() - t;
    CloseHandle(h);
    char what[80];
    std::snprintf(what, sizeof what, "WriteFile, %lu-byte blocks (%.0f MB/s)",
                  static_cast<unsigned long>(size), total / w / 1e6);
    Line(what, w, int(total / size));
    h = CreateFileA(big.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    t = Now();
    // Reads back what was just written, so the data may come from the system's file cache rather
    // than the disk.
    for (DWORD at = 0; at < total; at += size) ReadFile(h, block.data(), size, &done, nullptr);
    const double r = Now() - t;
    CloseHandle(h);
    std::snprintf(what, sizeof what, "ReadFile, %lu-byte blocks (%.0f MB/s)",
                  static_cast<unsigned long>(size), total / r / 1e6);
    Line(what, r, int(total / size));
  }
  // A file's bytes deleted along with it.
  t = Now();
  DeleteFileA(big.c_str());
  Line("DeleteFileA (32 MB file)", Now() - t, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: unpack_breakdown.exe PACK.QPK TEMP_DIR [ROUNDS]\n");
    return 2;
  }
  const char* packPath = argv[1];
  std::string temp = argv[2];
  // Zero, a negative number or text that is no number becomes one round, since Median and
  // min_element need a value.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  if (temp.back() != '\\') temp += '\\';
  // Windows looks at TMP before TEMP when asked for the temporary folder, so both are set, and
  // before any directory is made.
  SetEnvironmentVariableA("TEMP", temp.c_str());
  SetEnvironmentVariableA("TMP", temp.c_str());
  CreateDirectoryA(temp.c_str(), nullptr);

  std::vector<double> phases[kPhases];
  PhaseClock clock;
  for (int round = 0; round < rounds + 1; ++round) {  // the first round warms the caches
    zorva::platform::Directory installDir;
    zorva::platform::PathBuffer installPath;
    double t0 = Now();
    zorva::CreateInstallDir(installDir, installPath);
    double t1 = Now();
    clock.Start();
    {
      // As the launcher: the package opened once, then unpacked through that handle.
      zorva::platform::File package;
      package.OpenToReadHeld(packPath);
      zorva::UnpackOptions options;
      options.stagingAccess = zorva::WorkDirAccess();
      zorva::UnpackPackageTo(package, installDir, options, &clock);
    }
    // Read after the block closes, so the destruction of `package` is inside the measured time.
    double t2 = Now();
    zorva::RemoveTree(installDir);
    double t3 = Now();
    if (round == 0) continue;
    phases[kInstallDir].push_back(t1 - t0);
    phases[kStagingDir].push_back(clock.stagingMade - clock.start);
    phases[kCatalogue].push_back(clock.catalogueRead - clock.stagingMade);
    phases[kStaging].push_back(clock.lastStaged - clock.catalogueRead);
    phases[kExpansion].push_back(clock.lastDecoded - clock.lastStaged);
    // There is no callback for the removal itself: this is everything from the last decoded file
    // to the end of the block above.
    phases[kStagingRemoval].push_back(t2 - clock.lastDecoded);
    phases[kInstallRemoval].push_back(t3 - t2);
    phases[kTotal].push_back(t3 - t0);
  }
  unsigned long long memoryBytes = 0;
  std::vector<double> decodeTimes;
  // Each call sets memoryBytes afresh, so it holds the bytes of one pass, matching the median time
  // of one pass.
  for (int round = 0; round < rounds; ++round)
    decodeTimes.push_back(DecodeInMemory(packPath, memoryBytes));
  const double decode = Median(decodeTimes);

  std::printf(
      "%s: %d members staged, %d files decoded (%llu bytes, %d not ok), median of %d "
      "rounds\n\n",
      packPath, clock.members, clock.decoded, clock.decodedBytes, clock.faults, rounds);
  std::printf("| phase | median ms | min ms | share |\n|---|--:|--:|--:|\n");
  // Each row has its own median, possibly from different rounds, so the shares need not add up to
  // 100 %. A phase of 30 ms in a total of 120 ms shows 25 %.
  const double total = Median(phases[kTotal]);
  for (int p = 0; p < kPhases; ++p) {
    const double m = Median(phases[p]);
    std::printf("| %s | %.1f | %.1f | %.0f %% |\n", PHASE_NAMES[p], m * 1e3,
                *std::min_element(phases[p].begin(), phases[p].end()) * 1e3, 100 * m / total);
  }
  std::printf(
      "| of the expansion: decoding alone, every member from memory (%.1f MB/s) | %.1f | "
      "%.1f | %.0f %% |\n",
      double(memoryBytes) / decode / 1e6, decode * 1e3,
      *std::min_element(decodeTimes.begin(), decodeTimes.end()) * 1e3, 100 * decode / total);
  // An estimate, the difference of two separately measured medians: 80 ms of expansion less 50 ms
  // of decoding leaves 30 ms.
  std::printf("| of the expansion: the rest (files, listing, directories) | %.1f | | %.0f %% |\n",
              (Median(phases[kExpansion]) - decode) * 1e3,
              100 * (Median(phases[kExpansion]) - decode) / total);

  char scratch[MAX_PATH];
  // No separator is needed, as temp was made to end in a backslash.
  std::snprintf(scratch, sizeof scratch, "%sbreakdown-calls", temp.c_str());
  CreateDirectoryA(scratch, nullptr);
  MeasureFileCalls(scratch);
  // Succeeds only on an empty directory, which is why MeasureFileCalls deletes what it creates.
  RemoveDirectoryA(scratch);
  return 0;
}
