// The encoder: writes a compressed member that the stream decoder turns back into exactly the
// input. It runs the decoder's own dictionary code, code for code, so both sides hold the same
// entries under the same numbers at every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zorva {

// How hard the encoder looks for a good code: level 1 sends the longest match at every point;
// levels 2 and 3 look one and two codes further ahead and may send a shorter string when that
// costs fewer bits per byte. Every level writes members the same decoder reads, and the same
// input always gives the same member at a given level.
constexpr int MIN_LEVEL = 1;
constexpr int MAX_LEVEL = 3;
// The default is the strongest level that still encodes installer payloads at 10 MB/s or more.
// Measured on the benchmark sets (mixed, text, program files; 16-CPU 2 GHz Xeon, shared with
// other work): level 1 13 to 24 MB/s, level 2 9.6 to 10.5 (about 10 over the whole corpus, at the
// bar but not reliably above it from run to run), level 3 4.0 to 5.4; so level 1 it is.
// Level 2 writes members 6.6 to 9.9 % smaller, level 3 7.0 to 9.9 %.
constexpr int DEFAULT_LEVEL = 1;

struct EncodeOptions {
  int level = DEFAULT_LEVEL;  // MIN_LEVEL..MAX_LEVEL; values outside are taken as the nearest
};

enum class EncodeStatus {
  kOk,
  kTooLarge,      // the input has 2^32 bytes or more: the declared size cannot hold it
  kReadError,     // the input could not be opened or read
  kWriteError,    // the member could not be created or written
  kInputChanged,  // the input did not have the length it had when the encoding started
};

const char* EncodeStatusText(EncodeStatus status);

struct EncodeResult {
  EncodeStatus status = EncodeStatus::kOk;
  uint64_t inputBytes = 0;
  uint64_t memberBytes = 0;  // declared size included
  uint64_t codes = 0;
  uint64_t takeOvers = 0;     // entries whose code was taken over
  uint64_t childLookups = 0;  // dictionary child lookups made while choosing codes
};

// Encodes `size` bytes into `member` (replacing its content).
EncodeResult EncodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>& member,
                          const EncodeOptions& options = {});

// Encodes exactly `declaredSize` bytes read from `in` into `out`.
EncodeResult EncodeStream(std::FILE* in, uint32_t declaredSize, std::FILE* out,
                          const EncodeOptions& options = {});

// Encodes the file at inPath into a member file created (or emptied) at outPath.
EncodeResult EncodeFile(const char* inPath, const char* outPath, const EncodeOptions& options = {});

}  // namespace zorva
