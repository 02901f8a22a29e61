// The encoder's dictionary: the decoder's own tables, changed only by the same update the
// decoder runs (dictionary_update.h), plus the index of which code is the child of (parent,
// byte) that the match finder asks.
#pragma once

#include <cassert>
#include <cstdint>

#include "codec/codec_format.h"
#include "codec/decoding_dictionary.h"
#include "codec/dictionary_update.h"

namespace zorva {

struct EncodingDictionary : DecodingDictionary {
  // Prepares a new member, as the decoder's Reset does, with an empty child index.
  void Reset() {
    DecodingDictionary::Reset();
    childIndex.Reset();
  }

  // The child of parentCode whose last byte is `byte`, or NO_CODE, in constant time.
  Code LookupChild(Code parentCode, int byte) const {
    Code child = childIndex.Find(records, parentCode, uint32_t(byte));
    assert((child != NO_CODE) == HasChild(parentCode, byte));
    return child;
  }

  ChildIndex childIndex;
};

}  // namespace zorva
