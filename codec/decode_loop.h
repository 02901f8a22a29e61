// The decoder's fast loop: reads codes, writes their strings and learns entries exactly as
// ReadCode, CodeDictionary::ExpandCode and CodeDictionary::AddEntries do, over the tables of a
// DecodingDictionary, with all hot state in locals.
#pragma once

#include <cstdint>

#include "codec/byte_streams.h"
#include "codec/decoding_dictionary.h"

namespace zorva {

struct DecodeLoopResult {
  bool badCode = false;         // an invalid code ended the member
  uint64_t produced = 0;        // bytes written
  uint64_t bitsConsumed = 0;    // bits of the code stream taken by the codes read
  uint64_t bytesAvailable = 0;  // bytes of the code stream that the input actually held, up to
                                // the last one taken in
};

// Decodes from `in`, positioned just after the declared size, to `out`, until declaredSize bytes
// are produced or a code is invalid. `dict` must have been Reset for this member. Bits past the
// end of the input read as ones.
DecodeLoopResult DecodeLoop(DecodingDictionary& dict, ByteReader& in, ByteWriter& out,
                            uint32_t declaredSize);

}  // namespace zorva
