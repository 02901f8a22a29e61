/*
 * Loads benchmark corpora into memory and supplies the zlib reference and timing arithmetic that
 * the benchmarks share. LoadSet reads a manifest and pulls each listed file in whole, so disk
 * reads stay out of the timed loops. ZlibSet::Compress must run before InflateAll, because it
 * fills the streams and sizes the output buffer that InflateAll reuses. Streams and files are
 * matched by index, so both calls need the same unchanged set.
 */
#include "bench/bench_corpus.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bench {

bool ReadWholeFile(const std::string& path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Appends to `set` and adds to its byte total, so callers pass a fresh one; on failure it keeps
// the files loaded so far.
bool LoadSet(const std::string& dir, const std::string& name, CorpusSet& set) {
  std::ifstream manifest(dir + "/MANIFEST-" + name + ".txt");
  if (!manifest) {
    std::fprintf(stderr, "bench: %s/MANIFEST-%s.txt: cannot read\n", dir.c_str(), name.c_str());
    return false;
  }
  set.name = name;
  std::string line;
  while (std::getline(manifest, line)) {
    // "sha256 size path": the path is the rest of the line, spaces and all.
    std::istringstream fields(line);
    std::string sha, path;
    uint64_t size = 0;
    if (!(fields >> sha >> size)) continue;
    // Drops the single separator after the size: "ab12 5 a b.txt" leaves "a b.txt", without a
    // leading space.
    fields.get();
    std::getline(fields, path);
    if (path.empty()) continue;
    CorpusFile file;
    file.path = dir + "/" + path;
    if (!ReadWholeFile(file.path, file.data) || file.data.size() != size) {
      std::fprintf(stderr, "bench: %s: missing or changed\n", file.path.c_str());
      return false;
    }
    set.bytes += size;
    set.files.push_back(std::move(file));
  }
  return !set.files.empty();
}

std::string DefaultCorpusDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // An empty XDG_CACHE_HOME counts as unset.
  if (cache != nullptr && cache[0] != 0) return std::string(cache) + "/zorva-bench-corpus";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.cache/zorva-bench-corpus";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// For example, 5,000,000 bytes in 0.5 s gives 10.
double MBps(uint64_t bytes, double seconds) {
  return double(bytes) / 1e6 / seconds;
}

bool CountBytes(void* context, const uint8_t*, size_t size) {
  *static_cast<uint64_t*>(context) += size;
  return true;
}

bool AppendBytes(void* context, const uint8_t* data, size_t size) {
  auto* v = static_cast<Bytes*>(context);
  v->insert(v->end(), data, data + size);
  return true;
}

bool ZlibSet::Compress(const CorpusSet& set) {
  streams.resize(set.files.size());
  size_t largest = 0;
  for (size_t i = 0; i < set.files.size(); ++i) {
    const Bytes& in = set.files[i].data;
    largest = std::max(largest, in.size());
    // Worst-case room going in; compress2 replaces it with the real length, to which the stream is
    // then cut.
    uLongf size = compressBound(uLong(in.size()));
    streams[i].resize(size);
    if (compress2(streams[i].data(), &size, in.data(), uLong(in.size()), 9) != Z_OK) return false;
    streams[i].resize(size);
    compressed += size;
  }
  // The extra byte keeps the buffer non-empty even when every file is empty.
  out.resize(largest + 1);
  return true;
}

bool ZlibSet::InflateAll(const CorpusSet& set) {
  bool ok = true;
  for (size_t i = 0; i < streams.size(); ++i) {
    // Reset for each stream, since uncompress overwrites it with the decoded length.
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, streams[i].data(), uLong(streams[i].size())) != Z_OK ||
        size != set.files[i].data.size()) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace bench
