#include "codec/decode_paths.h"

#include "codec/bit_reader.h"
#include "codec/codec_state.h"

namespace zorva {
namespace {

// The reference path's own state: ReadCode's bit reader and the dictionary it decodes through.
// It reads and writes the codec's streams; programs that never decode through this path (Setup)
// do not link this file and so carry neither the state nor the dictionary's code.
struct ReferenceState {
  BitReader bitReader;
  CodeDictionary dictionary;
};

ReferenceState reference;

// Decodes codes until the declared size is reached or a code is invalid.
DecodeStatus DecodeCodes(uint32_t declaredSize, uint64_t& produced) {
  CodeDictionary& dict = reference.dictionary;
  ByteWriter& out = codec.outputStream;
  Code prev = NO_CODE;
  int prevLength = 0;
  produced = 0;
  while (produced < declaredSize) {
    Code code = ReadCode();
    if (!dict.IsValidCode(code)) return DecodeStatus::kBadCode;
    int length = dict.ExpandCode(code);
    const uint8_t* string = dict.StackString(length);
    out.Write(string, size_t(length));
    dict.AddEntries(string, length, prev, prevLength);
    prev = code;
    prevLength = length;
    produced += uint64_t(length);
  }
  return produced == declaredSize ? DecodeStatus::kOk : DecodeStatus::kOverrun;
}

void DecodeReference(DecodeResult& result) {
  ResetDictionary();
  result.status = DecodeCodes(result.declaredSize, result.bytesProduced);
  // Bits past the end read as ones, and a code made of them is invalid: the member was cut
  // short rather than damaged.
  if (result.status == DecodeStatus::kBadCode && codec.inputStream.ReadPastEnd()) {
    result.status = DecodeStatus::kTruncated;
  }
  result.bytesConsumed = codec.inputStream.BytesConsumed();
}

}  // namespace

void ResetDictionary() {
  reference.dictionary.Reset();
  reference.bitReader.Reset();
}

Code ReadCode() {
  CodeDictionary& dict = reference.dictionary;
  dict.ApplyWidthRule();
  if (reference.bitReader.ReadBit(codec.inputStream) == 0) {
    return Code(reference.bitReader.ReadBits(codec.inputStream, 8));
  }
  return FIRST_ENTRY_CODE + Code(reference.bitReader.ReadBits(codec.inputStream, dict.codeWidth));
}

DecodeResult DecodeMemberToSinkWith(DecodePath path, const uint8_t* member, size_t size,
                                    ByteSinkFunction sink, void* context) {
  return DecodeMemberToSinkThrough(path == DecodePath::kFast ? DecodeFast : DecodeReference, member,
                                   size, sink, context);
}

// Each path counts take-overs in its own dictionary: the answer is read from the dictionary of
// the path that decoded the last member (the fast one, still zero, before any member).
uint32_t LastMemberTakeOvers() {
  return codec.lastDecode == DecodeReference ? reference.dictionary.TakeOverCount()
                                             : codec.fastDictionary.takeOvers;
}

const CodeDictionary& ReferenceDictionary() {
  return reference.dictionary;
}
const DecodingDictionary& FastDictionary() {
  return codec.fastDictionary;
}

}  // namespace zorva
