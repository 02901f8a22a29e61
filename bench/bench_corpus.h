// What the codec benchmarks share: the corpus sets (bench/make-corpus.sh), timing, byte sinks,
// and zlib level 9 over the same files.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

struct CorpusFile {
  std::string path;
  Bytes data;
};

struct CorpusSet {
  std::string name;
  std::vector<CorpusFile> files;
  uint64_t bytes = 0;
};

bool ReadWholeFile(const std::string& path, Bytes& out);

// The set's files in manifest order; each manifest line is "sha256 size path".
bool LoadSet(const std::string& dir, const std::string& name, CorpusSet& set);

// The corpus folder bench/run.sh uses when none is given.
std::string DefaultCorpusDir();

double Seconds(std::chrono::steady_clock::time_point since);

// Runs `work` `reps` times and gives the best time in seconds.
template <typename Work>
double BestOf(int reps, Work work) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, Seconds(start));
  }
  return best;
}

double MBps(uint64_t bytes, double seconds);

// Byte sinks: one that adds the byte count to the uint64_t at `context`, one that appends to the
// Bytes at `context`.
bool CountBytes(void* context, const uint8_t* data, size_t size);
bool AppendBytes(void* context, const uint8_t* data, size_t size);

// zlib level 9 on the same files: the streams, and an inflate of them all.
struct ZlibSet {
  std::vector<Bytes> streams;
  uint64_t compressed = 0;
  Bytes out;  // room for the largest file

  bool Compress(const CorpusSet& set);
  bool InflateAll(const CorpusSet& set);
};

}  // namespace bench
