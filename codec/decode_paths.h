// The decoder's two paths, for tests and measurements. The fast path (DecodeLoop over a
// DecodingDictionary) is what DecodeFile and the other decoding functions use; the reference
// path runs ReadCode, CodeDictionary::ExpandCode and CodeDictionary::AddEntries code by code.
// Both must give the same bytes, the same status and the same final dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_streams.h"
#include "codec/code_dictionary.h"
#include "codec/decoding_dictionary.h"
#include "codec/stream_decoder.h"

namespace zorva {

enum class DecodePath { kFast, kReference };

// Resets the reference path's dictionary and bit reader for a new member.
void ResetDictionary();

// Applies the width rule and reads the next code from the codec's input through the reference
// path's bit reader and dictionary: 0..4351.
Code ReadCode();

// DecodeMemberToSink through the chosen path.
DecodeResult DecodeMemberToSinkWith(DecodePath path, const uint8_t* member, size_t size,
                                    ByteSinkFunction sink, void* context);

// The dictionaries as the last member decoded through each path left them.
const CodeDictionary& ReferenceDictionary();
const DecodingDictionary& FastDictionary();

}  // namespace zorva
