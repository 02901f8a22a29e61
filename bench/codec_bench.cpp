// codec_bench: compression ratio and speed of every encoder level on the benchmark corpus, with
// zlib level 9 and Unix `compress -b16` measured in the same run on the same bytes.
//
// Each file of a corpus set is one member, as a package holds them, and the references get the
// same files one by one; then the set's tar (<set>.tar beside the manifests) is one member, and
// one file for the references. Ratio is input bytes over compressed bytes (higher is better); MB/s
// counts input (uncompressed) bytes, 10^6 per MB. Decoding runs in memory into a sink that only
// counts, and every speed is the best of several repetitions over the whole set; our decoding
// and zlib's inflate are timed in turn, repetition by repetition, so that the quotient compares
// them under the same load (the inflate figure is therefore given per row).
//
// After the full table comes the levels' summary: bytes against level 1, `compress -b16` and
// `gzip -9` (both run as programs on each file), and the encoding speed of one thread.
//
//   codec_bench [CORPUS_DIR] [--reps N] [--set NAME]...

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"

namespace {

using namespace bench;

// The set's tar as the one file of a set named "<set>.tar".
bool LoadTar(const std::string& dir, const std::string& name, CorpusSet& set) {
  set.name = name + ".tar";
  CorpusFile file;
  file.path = dir + "/" + set.name;
  if (!ReadWholeFile(file.path, file.data) || file.data.empty()) {
    std::fprintf(stderr, "codec_bench: %s: cannot read\n", file.path.c_str());
    return false;
  }
  set.bytes = file.data.size();
  set.files.push_back(std::move(file));
  return true;
}

struct LevelFigures {
  uint64_t compressed = 0;
  double encodeSeconds = 0;
  double decodeSeconds = 1e30;
  double inflateSeconds = 1e30;  // zlib's, timed in turn with ours
};

// Encodes the set at `level`, checks that every member decodes to its file, then times our
// decoding and zlib's inflate in turn, so that both see the same machine.
bool MeasureLevel(const CorpusSet& set, int level, int reps, ZlibSet& zlib, LevelFigures& fig) {
  zorva::EncodeOptions options;
  options.level = level;
  std::vector<Bytes> members(set.files.size());
  fig.encodeSeconds = BestOf(std::max(1, reps / 2), [&] {
    for (size_t i = 0; i < set.files.size(); ++i) {
      const Bytes& in = set.files[i].data;
      zorva::EncodeBuffer(in.data(), in.size(), members[i], options);
    }
  });
  fig.compressed = 0;
  for (size_t i = 0; i < set.files.size(); ++i) {
    fig.compressed += members[i].size();
    Bytes out;
    zorva::DecodeResult r =
        zorva::DecodeMemberToSink(members[i].data(), members[i].size(), AppendBytes, &out);
    if (r.status != zorva::DecodeStatus::kOk || out != set.files[i].data) {
      std::fprintf(stderr, "codec_bench: %s: level %d does not round-trip\n",
                   set.files[i].path.c_str(), level);
      return false;
    }
  }
  uint64_t counted = 0;
  bool inflated = true;
  for (int i = 0; i < reps; ++i) {
    fig.decodeSeconds =
        std::min(fig.decodeSeconds, BestOf(1, [&] {
                   for (const Bytes& m : members)
                     zorva::DecodeMemberToSink(m.data(), m.size(), CountBytes, &counted);
                 }));
    fig.inflateSeconds = std::min(fig.inflateSeconds,
                                  BestOf(1, [&] { inflated = zlib.InflateAll(set) && inflated; }));
  }
  if (counted != set.bytes * uint64_t(reps) || !inflated) {
    std::fprintf(stderr, "codec_bench: %s: decoded byte count is off\n", set.name.c_str());
    return false;
  }
  return true;
}

// What a compressor run as a program on each file (`program` reads the file on its standard
// input) writes to its output.
bool MeasureProgram(const CorpusSet& set, const std::string& program, uint64_t& compressed) {
  compressed = 0;
  for (const CorpusFile& file : set.files) {
    std::string command = program + " < '" + file.path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) compressed += got;
    int status = pclose(pipe);
    // compress exits with 2 when its output is no smaller than the input; that is still a size.
    if (status == -1 || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2))
      return false;
  }
  return true;
}

// One line of the levels' summary: a level's bytes against level 1 and the two programs.
struct SummaryRow {
  std::string name;
  size_t members = 0;
  uint64_t input = 0;
  int level = 0;
  uint64_t ours = 0;
  uint64_t levelOneBytes = 0;
  uint64_t compressBytes = 0;
  uint64_t gzipBytes = 0;
  double encodeSeconds = 0;

  void Add(const SummaryRow& other) {
    members += other.members;
    input += other.input;
    ours += other.ours;
    compressBytes += other.compressBytes;
    gzipBytes += other.gzipBytes;
    encodeSeconds += other.encodeSeconds;
  }

  void Print() const {
    std::printf("| %s | %zu | %.1f | %d | %llu | %.4f | %.3f | %.3f | %.1f |\n", name.c_str(),
                members, double(input) / 1e6, level, static_cast<unsigned long long>(ours),
                double(ours) / double(levelOneBytes), double(ours) / double(compressBytes),
                double(ours) / double(gzipBytes), MBps(input, encodeSeconds));
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir = DefaultCorpusDir();
  int reps = 5;
  std::vector<std::string> sets;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--set" && i + 1 < argc) {
      sets.push_back(argv[++i]);
    } else if (arg == "--help" || arg == "-h") {
      std::printf("usage: codec_bench [CORPUS_DIR] [--reps N] [--set mixed|text|binary]...\n");
      return 0;
    } else {
      dir = arg;
    }
  }
  if (sets.empty()) sets = {"mixed", "text", "binary"};

  std::printf(
      "corpus: %s (each file one member, then each set's tar one member; best of %d runs)\n\n",
      dir.c_str(), reps);
  std::printf(
      "| set | files | MB | level | ratio | encode MB/s | decode MB/s | zlib-9 ratio | inflate "
      "MB/s "
      "| compress -b16 bytes | our bytes | ratio / zlib-9 | decode / inflate | bytes / compress "
      "|\n");
  std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  std::fflush(stdout);
  int failures = 0;
  std::vector<SummaryRow> summary;
  // The sums over the sets, one for the files and one for the tars.
  SummaryRow together[2][zorva::MAX_LEVEL + 1];
  for (const std::string& name : sets) {
    for (int asTar = 0; asTar < 2; ++asTar) {
      CorpusSet set;
      if (!(asTar ? LoadTar(dir, name, set) : LoadSet(dir, name, set))) {
        ++failures;
        continue;
      }
      ZlibSet zlib;
      uint64_t compressBytes = 0, gzipBytes = 0;
      if (!zlib.Compress(set)) {
        std::fprintf(stderr, "codec_bench: %s: zlib failed\n", set.name.c_str());
        ++failures;
        continue;
      }
      if (!MeasureProgram(set, "compress -b16 -c", compressBytes) ||
          !MeasureProgram(set, "gzip -9 -n -c", gzipBytes)) {
        std::fprintf(stderr,
                     "codec_bench: %s: compress -b16 or gzip -9 failed (is ncompress installed?)\n",
                     set.name.c_str());
        ++failures;
        continue;
      }
      double zlibRatio = double(set.bytes) / double(zlib.compressed);
      uint64_t levelOneBytes = 0;
      for (int level = zorva::MIN_LEVEL; level <= zorva::MAX_LEVEL; ++level) {
        LevelFigures ours;
        if (!MeasureLevel(set, level, reps, zlib, ours)) {
          ++failures;
          continue;
        }
        if (level == zorva::MIN_LEVEL) levelOneBytes = ours.compressed;
        double inflateMBps = MBps(set.bytes, ours.inflateSeconds);
        double ratio = double(set.bytes) / double(ours.compressed);
        double decodeMBps = MBps(set.bytes, ours.decodeSeconds);
        std::printf(
            "| %s | %zu | %.1f | %d | %.3f | %.1f | %.1f | %.3f | %.1f | %llu | %llu | %.3f | %.3f "
            "| %.3f |\n",
            set.name.c_str(), set.files.size(), double(set.bytes) / 1e6, level, ratio,
            MBps(set.bytes, ours.encodeSeconds), decodeMBps, zlibRatio, inflateMBps,
            static_cast<unsigned long long>(compressBytes),
            static_cast<unsigned long long>(ours.compressed), ratio / zlibRatio,
            decodeMBps / inflateMBps, double(ours.compressed) / double(compressBytes));
        std::fflush(stdout);
        SummaryRow row{set.name,      set.files.size(), set.bytes,
                       level,         ours.compressed,  levelOneBytes,
                       compressBytes, gzipBytes,        ours.encodeSeconds};
        summary.push_back(row);
        together[asTar][level].Add(row);
      }
    }
  }

  std::printf(
      "\n| set | members | MB | level | bytes | / level 1 | / compress -b16 | / gzip -9 | "
      "encode MB/s |\n");
  std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const SummaryRow& row : summary) row.Print();
  for (int asTar = 0; asTar < 2; ++asTar) {
    for (int level = zorva::MIN_LEVEL; level <= zorva::MAX_LEVEL; ++level) {
      SummaryRow& row = together[asTar][level];
      row.name = asTar ? "all, each set's tar" : "all, each file";
      row.level = level;
      row.levelOneBytes = together[asTar][zorva::MIN_LEVEL].ours;
      if (row.members > 0) row.Print();
    }
  }
  return failures == 0 ? 0 : 1;
}
