#include "codec/stream_decoder.h"

#include <cstdio>

#include "codec/bit_reader.h"
#include "codec/code_dictionary.h"
#include "codec/decode_loop.h"
#include "codec/decode_paths.h"
#include "codec/decoding_dictionary.h"

namespace zorva {
namespace {

// The codec's single state: bit reader, dictionary and the two streams of the member being
// decoded. It lives for the whole program and is reset before every member. The decoding
// functions run the fast loop over `fastDictionary`; `bitReader` and `dictionary` serve ReadCode
// and the reference path, which decodes code for code through the dictionary's own operations.
struct CodecState {
  BitReader bitReader;
  CodeDictionary dictionary;
  DecodingDictionary fastDictionary;
  ByteReader inputStream;
  ByteWriter outputStream;
  DecodePath lastPath = DecodePath::kFast;
};

CodecState codec;

// The reference path: decodes codes until the declared size is reached or a code is invalid.
DecodeStatus DecodeCodes(uint32_t declaredSize, uint64_t& produced) {
  CodeDictionary& dict = codec.dictionary;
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

// Reads the declared size; false when the member ends inside it.
bool ReadDeclaredSize(uint32_t& declaredSize) {
  declaredSize = 0;
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) {
    int byte = codec.inputStream.ReadByte();
    if (byte < 0) return false;
    declaredSize |= uint32_t(byte) << (8 * i);
  }
  return true;
}

// The fast path over the attached streams; reports like the reference path does.
void DecodeFast(DecodeResult& result) {
  codec.fastDictionary.Reset();
  uint64_t start = codec.inputStream.BytesConsumed();
  DecodeLoopResult r =
      DecodeLoop(codec.fastDictionary, codec.inputStream, codec.outputStream, result.declaredSize);
  result.bytesProduced = r.produced;
  // The loop takes whole bytes ahead of its codes; a member counts as read up to the byte that
  // holds the last bit used, as the single-byte reader reads it.
  uint64_t usedBytes = (r.bitsConsumed + 7) / 8;
  result.bytesConsumed = start + (usedBytes < r.bytesAvailable ? usedBytes : r.bytesAvailable);
  bool readPastEnd = r.bitsConsumed > 8 * r.bytesAvailable;
  if (r.badCode) {
    result.status = readPastEnd ? DecodeStatus::kTruncated : DecodeStatus::kBadCode;
  } else {
    result.status = r.produced == result.declaredSize ? DecodeStatus::kOk : DecodeStatus::kOverrun;
  }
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

// Decodes the member on the attached streams and reports how it went.
DecodeResult DecodeAttached(DecodePath path) {
  DecodeResult result;
  codec.lastPath = path;
  if (!ReadDeclaredSize(result.declaredSize)) {
    result.status = DecodeStatus::kShort;
    result.bytesConsumed = codec.inputStream.BytesConsumed();
  } else if (path == DecodePath::kFast) {
    DecodeFast(result);
  } else {
    DecodeReference(result);
  }
  codec.outputStream.Flush();
  if (codec.inputStream.ReadFailed() || codec.outputStream.WriteFailed()) {
    result.status = DecodeStatus::kIoError;
  }
  return result;
}

}  // namespace

const char* DecodeStatusText(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kOk:
      return "ok";
    case DecodeStatus::kOverrun:
      return "decodes to more bytes than its declared size";
    case DecodeStatus::kBadCode:
      return "invalid code";
    case DecodeStatus::kTruncated:
      return "member cut short";
    case DecodeStatus::kShort:
      return "member shorter than its 4-byte declared size";
    case DecodeStatus::kIoError:
      return "read or write error";
  }
  return "unknown status";
}

void ResetDictionary() {
  codec.dictionary.Reset();
  codec.bitReader.Reset();
}

Code ReadCode() {
  CodeDictionary& dict = codec.dictionary;
  dict.ApplyWidthRule();
  if (codec.bitReader.ReadBit(codec.inputStream) == 0) {
    return Code(codec.bitReader.ReadBits(codec.inputStream, 8));
  }
  return FIRST_ENTRY_CODE + Code(codec.bitReader.ReadBits(codec.inputStream, dict.codeWidth));
}

void DecodeStream(uint32_t declaredSize) {
  ResetDictionary();
  codec.lastPath = DecodePath::kFast;
  DecodeResult result;
  result.declaredSize = declaredSize;
  DecodeFast(result);
}

DecodeResult DecodeFileChecked(const char* sourcePath, const char* destPath) {
  DecodeResult result;
  std::FILE* in = std::fopen(sourcePath, "rb");
  std::FILE* out = std::fopen(destPath, "wb");
  if (in == nullptr || out == nullptr) {
    result.status = DecodeStatus::kIoError;
  } else {
    // The codec reads and writes whole blocks itself; the streams' own buffers would only copy.
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
    codec.inputStream.AttachFile(in);
    codec.outputStream.AttachFile(out);
    result = DecodeAttached(DecodePath::kFast);
    codec.inputStream.Detach();
    codec.outputStream.Detach();
  }
  if (in != nullptr) std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) result.status = DecodeStatus::kIoError;
  return result;
}

int DecodeFile(const char* sourcePath, const char* destPath) {
  DecodeFileChecked(sourcePath, destPath);
  return 1;
}

DecodeResult DecodeMemberToSinkWith(DecodePath path, const uint8_t* member, size_t size,
                                    ByteSinkFunction sink, void* context) {
  codec.inputStream.AttachMemory(member, size);
  codec.outputStream.AttachSink(sink, context);
  DecodeResult result = DecodeAttached(path);
  codec.inputStream.Detach();
  codec.outputStream.Detach();
  return result;
}

DecodeResult DecodeMemberToSink(const uint8_t* member, size_t size, ByteSinkFunction sink,
                                void* context) {
  return DecodeMemberToSinkWith(DecodePath::kFast, member, size, sink, context);
}

uint32_t LastMemberTakeOvers() {
  return codec.lastPath == DecodePath::kFast ? codec.fastDictionary.takeOvers
                                             : codec.dictionary.TakeOverCount();
}

const CodeDictionary& ReferenceDictionary() {
  return codec.dictionary;
}
const DecodingDictionary& FastDictionary() {
  return codec.fastDictionary;
}

}  // namespace zorva
