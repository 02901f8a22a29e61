// Peak resident memory and speed of qpk pack, verify and extract, on folders as large as
// publishers pack.
//
//   qpk_memory QPK CORPUS_DIR WORK_DIR [REFERENCE_QPK]
//   qpk_memory --catalogue QPK WORK_DIR [REFERENCE_QPK]
//
// Builds three folders in WORK_DIR from the benchmark corpus (bench/make-corpus.sh): one file of
// 3 GiB, 8 files of 300 MB, and 5,000 small files (1 to 64 KiB) in 50 directories. Their bytes are
// the corpus files, in manifest order, over and over, each file of a folder starting elsewhere in
// the corpus, so no two files are the same and every member compresses as installer payloads do.
// The folders are kept for the next run (WORK_DIR/sets, about 5.7 GB).
//
// For each folder it runs `qpk pack -q`, `qpk verify -q` and `qpk extract -q` as programs of their
// own and prints, for each, the wall time, MB/s (10^6 bytes of the folder's files per second),
// the peak resident set (the child's maxrss) and the processor time over the wall time (1600 %
// is 16 processors busy). Given REFERENCE_QPK, it runs that program too, step for step in turn
// with QPK, and prints its figures beside them. Build it in the host-release tree: sanitizers
// inflate every figure.
//
// Then (or, with --catalogue, only) it writes two packages of huge catalogues and tiny members
// and runs `qpk list -q`, `qpk verify -q` and `qpk extract -q` on each: a million records (1,000
// directories of 1,000 files, each file its own member), and three million records of one name
// sharing one member. It prints each one's catalogue size, the peak resident set and that peak over
// the catalogue's bytes, which stays within about twice the catalogue plus a constant.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t MIB = 1024 * 1024;
constexpr size_t BLOCK = 1 << 20;
// Bumped when the folders' recipe changes, so that folders of an older recipe are made again.
constexpr const char* SETS_STAMP = "complete-1";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "qpk_memory: %s\n", what.c_str());
  std::exit(1);
}

// The corpus files, in manifest order, read as one endless stream, a file at a time: the sets are
// not loaded whole (as bench_corpus.h does), since a spawned child's peak counts this program's
// resident set.
class CorpusStream {
 public:
  explicit CorpusStream(const fs::path& corpus) {
    for (const char* set : {"mixed", "text", "binary"}) {
      std::ifstream manifest(corpus / (std::string("MANIFEST-") + set + ".txt"));
      if (!manifest)
        Die((corpus / (std::string("MANIFEST-") + set + ".txt")).string() + ": missing");
      std::string line;
      while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string hash, size, path;
        if (fields >> hash >> size >> path) files_.push_back(corpus / path);
      }
    }
    if (files_.empty()) Die(corpus.string() + ": the manifests list no files");
  }

  size_t FileCount() const { return files_.size(); }
  // Goes on from the start of the index-th file.
  void StartAt(size_t index) {
    Close();
    next_ = index % files_.size();
  }

  void Read(uint8_t* data, size_t size) {
    while (size > 0) {
      if (current_ == nullptr) {
        current_ = std::fopen(files_[next_].c_str(), "rb");
        if (current_ == nullptr) Die(files_[next_].string() + ": cannot open");
        next_ = (next_ + 1) % files_.size();
      }
      size_t got = std::fread(data, 1, size, current_);
      data += got;
      size -= got;
      if (got == 0) Close();
    }
  }

  ~CorpusStream() { Close(); }

 private:
  void Close() {
    if (current_ != nullptr) std::fclose(current_);
    current_ = nullptr;
  }
  std::vector<fs::path> files_;
  size_t next_ = 0;
  std::FILE* current_ = nullptr;
};

void WriteFrom(CorpusStream& corpus, const fs::path& path, uint64_t size) {
  static std::unique_ptr<uint8_t[]> block(new uint8_t[BLOCK]);
  fs::create_directories(path.parent_path());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) Die(path.string() + ": cannot create");
  for (uint64_t done = 0; done < size;) {
    size_t n = size_t(std::min<uint64_t>(BLOCK, size - done));
    corpus.Read(block.get(), n);
    if (std::fwrite(block.get(), 1, n, out) != n) Die(path.string() + ": cannot write");
    done += n;
  }
  if (std::fclose(out) != 0) Die(path.string() + ": cannot write");
}

struct Set {
  std::string name;
  fs::path dir;
  size_t files = 0;
  uint64_t bytes = 0;
};

std::vector<Set> MakeSets(const fs::path& corpusDir, const fs::path& work) {
  CorpusStream corpus(corpusDir);
  const size_t n = corpus.FileCount();
  std::vector<Set> sets = {{"one file of 3 GiB", work / "sets" / "one"},
                           {"8 files of 300 MB", work / "sets" / "eight"},
                           {"5,000 small files", work / "sets" / "small"}};
  const bool ready = fs::exists(work / "sets" / SETS_STAMP);
  if (!ready) {
    std::fprintf(stderr, "qpk_memory: writing the folders into %s\n",
                 (work / "sets").string().c_str());
    fs::remove_all(work / "sets");
  }
  // One file of 3 GiB.
  sets[0].files = 1;
  sets[0].bytes = 3 * 1024 * MIB;
  if (!ready) WriteFrom(corpus, sets[0].dir / "big.bin", sets[0].bytes);
  // 8 files of 300 MB, each from another eighth of the corpus.
  for (size_t i = 0; i < 8; ++i) {
    corpus.StartAt(i * n / 8);
    if (!ready) WriteFrom(corpus, sets[1].dir / ("part" + std::to_string(i) + ".bin"), 300000000);
    ++sets[1].files;
    sets[1].bytes += 300000000;
  }
  // 5,000 files of 1 to 64 KiB, 100 to a directory, cut one after another from the stream.
  corpus.StartAt(0);
  for (size_t i = 0; i < 5000; ++i) {
    const uint64_t size = 1024 + (uint64_t(i) * 2654435761u) % (63 * 1024);
    char name[64];
    std::snprintf(name, sizeof name, "d%02zu/f%03zu.bin", i / 100, i % 100);
    if (!ready) WriteFrom(corpus, sets[2].dir / name, size);
    ++sets[2].files;
    sets[2].bytes += size;
  }
  if (!ready) std::ofstream(work / "sets" / SETS_STAMP) << "made\n";
  return sets;
}

struct Figures {
  double seconds = 0;
  long maxRssKb = 0;
  double cpuPercent = 0;
};

// Runs the program with its standard output thrown away; the environment gets TMPDIR.
Figures Run(const std::vector<std::string>& args, const std::string& tmpdir) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
  }
  env.push_back("TMPDIR=" + tmpdir);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    Die(args[0] + ": cannot start");
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) Die("wait4 failed");
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string command;
  for (const std::string& a : args) command += " " + a;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("failed:" + command);
  f.maxRssKb = usage.ru_maxrss;
  const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  f.cpuPercent = 100.0 * cpu / f.seconds;
  return f;
}

uint64_t TreeBytes(const fs::path& dir) {
  uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) n += e.file_size();
  }
  return n;
}

// The parent's own resident set: the children's maxrss cannot be below it (a spawned child's
// peak counts the parent's resident pages at the spawn).
long OwnResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) return kb;
  }
  return -1;
}

std::string Cell(const Figures& f, uint64_t bytes) {
  char text[128];
  std::snprintf(text, sizeof text, "%.1f | %.1f | %.1f | %.0f", f.seconds,
                double(bytes) / 1e6 / f.seconds, double(f.maxRssKb) / 1024.0, f.cpuPercent);
  return text;
}

// A package of `directories` directories of `perDirectory` files each ("\\d0001\\f0001"), or,
// with `oneName`, of `perDirectory` records all named "\\f"; every file its own copy of `member`,
// or all of them one copy when `shared`. Returns the catalogue's length.
uint64_t WriteCatalogue(const fs::path& path, uint32_t directories, uint32_t perDirectory,
                        bool oneName, bool shared, const std::vector<uint8_t>& member) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) Die(path.string() + ": cannot create");
  std::vector<uint8_t> buffer;
  auto number = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) buffer.push_back(uint8_t(v >> (8 * i)));
  };
  auto flush = [&] {
    if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size()) {
      Die(path.string() + ": cannot write");
    }
    buffer.clear();
  };
  auto record = [&](const std::string& name, uint32_t offset, uint32_t size) {
    number(uint32_t(name.size()));
    buffer.insert(buffer.end(), name.begin(), name.end());
    number(offset);
    number(size);
    if (buffer.size() > BLOCK) flush();
  };
  const uint32_t dirCount = oneName ? 0 : directories;
  const uint64_t files = oneName ? perDirectory : uint64_t(directories) * perDirectory;
  uint64_t catalogue = 8;
  number(dirCount);
  char name[32];
  for (uint32_t d = 0; d < dirCount; ++d) {
    std::snprintf(name, sizeof name, "\\d%04u", d);
    record(name, 0, 0);
    catalogue += 12 + std::strlen(name);
  }
  number(uint32_t(files));
  const uint32_t m = uint32_t(member.size());
  uint64_t offset = 0;
  for (uint64_t f = 0; f < files; ++f) {
    if (oneName) {
      std::snprintf(name, sizeof name, "\\f");
    } else {
      std::snprintf(name, sizeof name, "\\d%04u\\f%04u", unsigned(f / perDirectory),
                    unsigned(f % perDirectory));
    }
    record(name, uint32_t(offset), m);
    catalogue += 12 + std::strlen(name);
    if (!shared) offset += m;
  }
  for (uint64_t f = 0; f < (shared ? 1 : files); ++f) {
    buffer.insert(buffer.end(), member.begin(), member.end());
    if (buffer.size() > BLOCK) flush();
  }
  flush();
  if (std::fclose(out) != 0) Die(path.string() + ": cannot write");
  return catalogue;
}

// qpk list, verify and extract over the two huge catalogues.
void MeasureCatalogues(const std::vector<std::string>& programs, const fs::path& work,
                       const std::string& tmpdir) {
  // A member of one byte, made by the program itself.
  const fs::path one = work / "one.bin";
  const fs::path encoded = work / "one.member";
  std::ofstream(one, std::ios::binary) << 'x';
  Run({programs[0], "encode", "-q", one.string(), encoded.string()}, tmpdir);
  std::ifstream in(encoded, std::ios::binary);
  const std::vector<uint8_t> member((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    uint32_t directories;
    uint32_t perDirectory;
    bool oneName;
    bool shared;
  };
  const Case cases[] = {
      {"1,000,000 records in 1,000 directories, a member each", 1000, 1000, false, false},
      {"3,000,000 records of one name, one member", 0, 3000000, true, true},
  };
  std::printf("\n| catalogue | MB | step | s | peak RSS MB | peak / catalogue |%s\n",
              programs.size() > 1 ? " reference s | peak RSS MB | peak / catalogue |" : "");
  std::printf("|---|--:|---|--:|--:|--:|%s\n", programs.size() > 1 ? "--:|--:|--:|" : "");
  for (const Case& c : cases) {
    const fs::path package = work / "catalogue.qpk";
    const uint64_t catalogue =
        WriteCatalogue(package, c.directories, c.perDirectory, c.oneName, c.shared, member);
    for (const char* step : {"list", "verify", "extract"}) {
      std::string row;
      for (const std::string& program : programs) {
        std::vector<std::string> args = {program, step, "-q", package.string()};
        const fs::path out = work / "catalogue-out";
        if (std::strcmp(step, "extract") == 0) {
          fs::remove_all(out);
          args.push_back(out.string());
        }
        const Figures f = Run(args, tmpdir);
        fs::remove_all(out);
        char cell[96];
        std::snprintf(cell, sizeof cell, " %.1f | %.1f | %.2f |", f.seconds,
                      double(f.maxRssKb) / 1024.0, double(f.maxRssKb) * 1024.0 / double(catalogue));
        row += cell;
      }
      std::printf("| %s | %.1f | %s |%s\n", c.name, double(catalogue) / 1e6, step, row.c_str());
      std::fflush(stdout);
    }
    fs::remove(package);
  }
  fs::remove(one);
  fs::remove(encoded);
}

}  // namespace

int main(int argc, char** argv) {
  const bool cataloguesOnly = argc > 1 && std::strcmp(argv[1], "--catalogue") == 0;
  // Either way WORK_DIR is the third argument and REFERENCE_QPK the fourth.
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr,
                 "usage: qpk_memory QPK CORPUS_DIR WORK_DIR [REFERENCE_QPK]\n"
                 "       qpk_memory --catalogue QPK WORK_DIR [REFERENCE_QPK]\n");
    return 2;
  }
  const int first = cataloguesOnly ? 2 : 1;
  std::vector<std::string> programs = {fs::absolute(argv[first]).string()};
  if (argc == 5) programs.push_back(fs::absolute(argv[4]).string());
  const fs::path work = fs::absolute(argv[3]);
  fs::create_directories(work);
  const std::string tmpdir = (work / "tmp").string();
  fs::create_directories(tmpdir);
  std::printf("machine: %u CPUs; this program's own resident set: %.1f MB\n",
              unsigned(sysconf(_SC_NPROCESSORS_ONLN)), double(OwnResidentKb()) / 1024.0);
  if (cataloguesOnly) {
    MeasureCatalogues(programs, work, tmpdir);
    return 0;
  }
  const std::vector<Set> sets = MakeSets(argv[2], work);

  std::printf("\n| folder | files | MB | step | s | MB/s | peak RSS MB | CPU %% |%s\n",
              programs.size() > 1 ? " reference s | MB/s | peak RSS MB | CPU % |" : "");
  std::printf("|---|--:|--:|---|--:|--:|--:|--:|%s\n",
              programs.size() > 1 ? "--:|--:|--:|--:|" : "");
  for (const Set& set : sets) {
    std::vector<std::string> packages, outs;
    for (size_t p = 0; p < programs.size(); ++p) {
      packages.push_back((work / ("Pack" + std::to_string(p) + ".qpk")).string());
      outs.push_back((work / ("out" + std::to_string(p))).string());
    }
    const char* steps[] = {"pack", "verify", "extract"};
    for (const char* step : steps) {
      std::string row;
      for (size_t p = 0; p < programs.size(); ++p) {
        std::vector<std::string> args = {programs[p], step, "-q"};
        if (std::strcmp(step, "pack") == 0) {
          args.insert(args.end(), {set.dir.string(), "-o", packages[p]});
        } else if (std::strcmp(step, "verify") == 0) {
          args.push_back(packages[p]);
        } else {
          fs::remove_all(outs[p]);
          args.insert(args.end(), {packages[p], outs[p]});
        }
        const Figures f = Run(args, tmpdir);
        if (std::strcmp(step, "extract") == 0) {
          if (TreeBytes(outs[p]) != set.bytes) Die(outs[p] + ": not the folder's bytes");
          fs::remove_all(outs[p]);
        }
        row += " " + Cell(f, set.bytes) + " |";
      }
      std::printf("| %s | %zu | %.0f | %s |%s\n", set.name.c_str(), set.files,
                  double(set.bytes) / 1e6, step, row.c_str());
      std::fflush(stdout);
    }
    for (const std::string& p : packages) fs::remove(p);
  }
  MeasureCatalogues(programs, work, tmpdir);
  return 0;
}
