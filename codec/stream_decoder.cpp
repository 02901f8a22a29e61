#include "codec/stream_decoder.h"

#include <cstdio>

#include "codec/bit_reader.h"
#include "codec/code_dictionary.h"

namespace zorva {
namespace {

// The codec's single state: bit reader, dictionary and the two streams of the member being
// decoded. It lives for the whole program and is reset before every member.
struct CodecState {
  BitReader bitReader;
  CodeDictionary dictionary;
  ByteReader inputStream;
  ByteWriter outputStream;
};

CodecState codec;

// Decodes codes until the declared size is reached or a code is invalid.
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

// Decodes the member on the attached streams and reports how it went.
DecodeResult DecodeAttached() {
  DecodeResult result;
  if (!ReadDeclaredSize(result.declaredSize)) {
    result.status = DecodeStatus::kShort;
  } else {
    ResetDictionary();
    result.status = DecodeCodes(result.declaredSize, result.bytesProduced);
    // Bits past the end read as ones, and a code made of them is invalid: the member was cut
    // short rather than damaged.
    if (result.status == DecodeStatus::kBadCode && codec.inputStream.ReadPastEnd()) {
      result.status = DecodeStatus::kTruncated;
    }
  }
  result.bytesConsumed = codec.inputStream.BytesConsumed();
  codec.outputStream.Flush();
  if (codec.inputStream.ReadFailed() || codec.outputStream.WriteFailed()) {
    result.status = DecodeStatus::kIoError;
  }
  return result;
}

}  // namespace

const char* DecodeStatusText(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kOk: return "ok";
    case DecodeStatus::kOverrun: return "decodes to more bytes than its declared size";
    case DecodeStatus::kBadCode: return "invalid code";
    case DecodeStatus::kTruncated: return "member cut short";
    case DecodeStatus::kShort: return "member shorter than its 4-byte declared size";
    case DecodeStatus::kIoError: return "read or write error";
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
  uint64_t produced = 0;
  DecodeCodes(declaredSize, produced);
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
    result = DecodeAttached();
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

DecodeResult DecodeMemberToSink(const uint8_t* member, size_t size, ByteSinkFunction sink,
                                void* context) {
  codec.inputStream.AttachMemory(member, size);
  codec.outputStream.AttachSink(sink, context);
  DecodeResult result = DecodeAttached();
  codec.inputStream.Detach();
  codec.outputStream.Detach();
  return result;
}

uint32_t LastMemberTakeOvers() { return codec.dictionary.TakeOverCount(); }

}  // namespace zorva
