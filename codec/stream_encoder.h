// The encoder: writes a compressed member that the stream decoder turns back into exactly the
// input. It runs the decoder's own dictionary code, code for code, so both sides hold the same
// entries under the same numbers at every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "codec/byte_streams.h"

namespace zorva {

// How hard the encoder looks for a good code: level 1 sends the longest match at every point;
// level 2 looks one code further ahead and may send a shorter string when that costs fewer bits
// per byte; level 3 refines level 2's choice looking two codes ahead, and keeps level 2's member
// instead of its own wherever that is smaller, so no level 3 member is larger than level 2's.
// Every level writes members the same decoder reads, and the same input always gives the same
// member at a given level.
constexpr int MIN_LEVEL = 1;
constexpr int MAX_LEVEL = 3;
// The default is level 1, the fastest. Measured on the benchmark sets (mixed, text and program
// files, each file one member and each set's tar one member; one thread of a 16-CPU 2 GHz Xeon
// shared with other work): level 1 32 to 48 MB/s, level 2 15 to 21, level 3 6.8 to 8.4 (it
// encodes every member twice). Level 2 writes members 6.4 to 12.8 % smaller than level 1 (8.2 %
// over the three sets), level 3 7.1 to 12.9 % (8.9 %).
constexpr int DEFAULT_LEVEL = 1;

struct EncodeOptions {
  int level = DEFAULT_LEVEL;  // MIN_LEVEL..MAX_LEVEL; values outside are taken as the nearest
};

// Whether the level makes two members of every input and keeps the smaller (level 3).
bool EncodesTwice(const EncodeOptions& options);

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
  bool keptSecond = false;    // EncodeStreamToSinks: the member is the one `second` took
};

// The encoder's entry points, one for each kind of source and destination: memory into memory, a
// stream into the caller's sinks, a file into a file. Each gives the same member for the same
// bytes at a given level, and they keep one memory rule: level 3 makes both of its members (its
// own search's and level 2's), each into a destination of its own, and the smaller is the member
// (its own on a tie); the encoder itself holds no member, only its read block and its
// dictionaries, whatever the input's size.

// Encodes `size` bytes into `member` (replacing its content). Level 3's second destination is a
// vector of its own, swapped into `member` when it is the smaller.
EncodeResult EncodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>& member,
                          const EncodeOptions& options = {});

// Encodes exactly `declaredSize` bytes read from `in` (read in blocks of about 1 MiB): the member's
// bytes go to `first` in blocks of at most ByteWriter::BUFFER_SIZE. Level 3 makes its two members
// side by side, its own into `first` and level 2's into `second`, and the result's keptSecond
// says which one is the member (the smaller); the other levels use `first` only. A read that ends
// early or finds more than `declaredSize` bytes gives kInputChanged; a sink's false stops the
// encoding with kWriteError.
EncodeResult EncodeStreamToSinks(std::FILE* in, uint32_t declaredSize, ByteSinkFunction first,
                                 void* firstContext, ByteSinkFunction second, void* secondContext,
                                 const EncodeOptions& options = {});

// Encodes the file at inPath into a member file created (or emptied) at outPath. Level 3 writes
// its own member into the file while level 2's is only counted; when level 2's is the smaller,
// the input is read once more and level 2's member written into the file instead.
EncodeResult EncodeFile(const char* inPath, const char* outPath, const EncodeOptions& options = {});

}  // namespace zorva
