// The stream decoder: turns one compressed member (its format is in member_format.h) into the
// bytes it stands for. There is one codec state for the program, so decoding is not re-entrant:
// one member at a time.
#pragma once

#include <cstdint>

#include "codec/byte_streams.h"
#include "codec/member_format.h"

namespace zorva {

// How a member's decoding ended.
enum class DecodeStatus {
  kOk,         // the declared size was reached exactly
  kOverrun,    // the last string crossed the declared size and was written whole
  kBadCode,    // a code that is neither a literal, an existing entry nor NO_CODE ended the member
  kTruncated,  // the declared size was reached only with bits read past the member's end
  kShort,      // the member is shorter than its 4-byte declared size
  kIoError,    // a file could not be opened, read or written
};

const char* DecodeStatusText(DecodeStatus status);

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kOk;
  uint32_t declaredSize = 0;  // 0 when the member is shorter than its declared size (kShort)
  uint64_t bytesProduced = 0;
  uint64_t bytesConsumed = 0;  // of the member, declared size included
};

// The decoder's entry points, one for each kind of source: the member in memory or handed over
// in blocks by the caller's function, and one for a member file decoded into a file. Each reads
// the declared size first, decodes until it is reached or a code is invalid (which ends the
// member there, keeping what was written), hands the bytes on in blocks of at most
// ByteWriter::BUFFER_SIZE, and reports how it went. Memory stays at the codec's fixed state
// whatever the member's size.

// From a member in memory (declared size first) to a sink.
DecodeResult DecodeMemberToSink(const uint8_t* member, size_t size, ByteSinkFunction sink,
                                void* context);
// From a member whose blocks `source` gives (declared size first), for callers that open the
// files themselves (the launcher through its held directories, qpk through its streams).
DecodeResult DecodeSourceToSink(ByteSourceFunction source, void* sourceContext,
                                ByteSinkFunction sink, void* sinkContext);
// From the member file sourcePath into a file created (or emptied) at destPath, through the C
// runtime's files. A source that cannot be opened, or is shorter than its declared size, leaves
// an empty destination where one can be created (kIoError, kShort).
DecodeResult DecodeFile(const char* sourcePath, const char* destPath);

struct CodeDictionary;

// The dictionary as the last member left it, and the entries taken over while it was decoded
// (for tests).
const CodeDictionary& LastMemberDictionary();
uint32_t LastMemberTakeOvers();

}  // namespace zorva
