#include "codec/stream_decoder.h"

#include <cstdio>

#include "codec/codec_state.h"
#include "codec/decode_loop.h"

namespace zorva {

CodecState codec;

namespace {

// Reads the declared size; false, and 0, when the member ends inside it: the bytes that exist
// declare nothing.
bool ReadDeclaredSize(uint32_t& declaredSize) {
  declaredSize = 0;
  uint32_t size = 0;
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) {
    int byte = codec.inputStream.ReadByte();
    if (byte < 0) return false;
    size |= uint32_t(byte) << (8 * i);
  }
  declaredSize = size;
  return true;
}

// Decodes the member on the attached streams through `decode` and reports how it went.
DecodeResult DecodeAttached(DecodeFunction decode) {
  DecodeResult result;
  codec.lastDecode = decode;
  if (!ReadDeclaredSize(result.declaredSize)) {
    result.status = DecodeStatus::kShort;
    result.bytesConsumed = codec.inputStream.BytesConsumed();
  } else {
    decode(result);
  }
  codec.outputStream.Flush();
  if (codec.inputStream.ReadFailed() || codec.outputStream.WriteFailed()) {
    result.status = DecodeStatus::kIoError;
  }
  return result;
}

}  // namespace

// Reports like the reference path does.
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

DecodeResult DecodeMemberToSinkThrough(DecodeFunction decode, const uint8_t* member, size_t size,
                                       ByteSinkFunction sink, void* context) {
  codec.inputStream.AttachMemory(member, size);
  codec.outputStream.AttachSink(sink, context);
  DecodeResult result = DecodeAttached(decode);
  codec.inputStream.Detach();
  codec.outputStream.Detach();
  return result;
}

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

void DecodeStream(uint32_t declaredSize) {
  codec.lastDecode = DecodeFast;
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
    result = DecodeAttached(DecodeFast);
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
  return DecodeMemberToSinkThrough(DecodeFast, member, size, sink, context);
}

}  // namespace zorva
