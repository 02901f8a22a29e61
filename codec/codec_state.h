// The decoder's state and entry points shared inside the codec: stream_decoder.cpp defines them,
// decode_paths.cpp runs the reference path over the same streams. Not for use outside the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_streams.h"
#include "codec/decoding_dictionary.h"
#include "codec/stream_decoder.h"

namespace zorva {

// Decodes the member on the codec's streams, positioned just after the declared size, which
// `result` already holds, and fills in the rest of the report.
using DecodeFunction = void (*)(DecodeResult& result);

// The codec's single state: the fast loop's dictionary and the two streams of the member being
// decoded. It lives for the whole program and is reset before every member. Every field is zero
// until a member is decoded, so the state takes no room in the program file.
struct CodecState {
  DecodingDictionary fastDictionary;
  ByteReader inputStream;
  ByteWriter outputStream;
  // The function that decoded the last member, null before the first: LastMemberTakeOvers reads
  // the take-overs from that path's dictionary.
  DecodeFunction lastDecode;
};

extern CodecState codec;

// The fast path: DecodeLoop over `codec.fastDictionary`, which it resets first.
void DecodeFast(DecodeResult& result);

// Decodes the member in memory (declared size first) to the sink through `decode`.
DecodeResult DecodeMemberToSinkThrough(DecodeFunction decode, const uint8_t* member, size_t size,
                                       ByteSinkFunction sink, void* context);

}  // namespace zorva
