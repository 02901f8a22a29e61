#include "codec/stream_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/byte_streams.h"
#include "codec/encoding_dictionary.h"
#include "codec/member_encoder.h"

namespace zorva {
namespace {

using Encoder = MemberEncoder<EncodingDictionary>;
constexpr size_t LOOKAHEAD = Encoder::LOOKAHEAD;

}  // namespace

const char* EncodeStatusText(EncodeStatus status) {
  switch (status) {
    case EncodeStatus::kOk:
      return "ok";
    case EncodeStatus::kTooLarge:
      return "file is 4 GiB or larger, more than a member can hold";
    case EncodeStatus::kReadError:
      return "cannot read";
    case EncodeStatus::kWriteError:
      return "cannot write";
    case EncodeStatus::kInputChanged:
      return "file changed while it was read";
  }
  return "unknown status";
}

EncodeResult EncodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>& member,
                          const EncodeOptions& options) {
  auto dict = std::make_unique<EncodingDictionary>();
  return EncodeBufferWith(*dict, data, size, member, options);
}

EncodeResult EncodeStream(std::FILE* in, uint32_t declaredSize, std::FILE* out,
                          const EncodeOptions& options) {
  constexpr size_t BLOCK = 1 << 20;
  EncodeResult result;
  auto writer = std::make_unique<ByteWriter>();
  writer->AttachFile(out);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[BLOCK + LOOKAHEAD]);
  auto dict = std::make_unique<EncodingDictionary>();
  Encoder encoder(*writer, options, *dict);
  encoder.Begin(declaredSize);

  uint64_t remaining = declaredSize;
  size_t held = 0;  // bytes at the start of buffer not yet encoded
  while (remaining > 0) {
    size_t want = size_t(std::min<uint64_t>(BLOCK + LOOKAHEAD - held, remaining));
    size_t got = std::fread(buffer.get() + held, 1, want, in);
    remaining -= got;
    held += got;
    if (got < want) break;
    size_t used = encoder.Encode(buffer.get(), held, remaining == 0);
    std::memmove(buffer.get(), buffer.get() + used, held - used);
    held -= used;
  }
  if (remaining > 0) {
    result.status = std::ferror(in) ? EncodeStatus::kReadError : EncodeStatus::kInputChanged;
    return result;
  }
  if (held > 0) encoder.Encode(buffer.get(), held, true);
  if (std::fgetc(in) != EOF) result.status = EncodeStatus::kInputChanged;
  encoder.Finish();
  writer->Detach();
  if (writer->WriteFailed()) result.status = EncodeStatus::kWriteError;
  result.inputBytes = declaredSize;
  result.memberBytes = writer->BytesWritten();
  result.codes = encoder.codes();
  result.takeOvers = encoder.takeOvers();
  result.childLookups = encoder.lookups();
  return result;
}

EncodeResult EncodeFile(const char* inPath, const char* outPath, const EncodeOptions& options) {
  EncodeResult result;
  std::FILE* in = std::fopen(inPath, "rb");
  if (in == nullptr) {
    result.status = EncodeStatus::kReadError;
    return result;
  }
  uint64_t size = 0;
  if (std::fseek(in, 0, SEEK_END) != 0) {
    result.status = EncodeStatus::kReadError;
  } else {
    long long end = -1;
#ifdef _WIN32
    end = _ftelli64(in);
#else
    end = ftello(in);
#endif
    if (end < 0 || std::fseek(in, 0, SEEK_SET) != 0) result.status = EncodeStatus::kReadError;
    size = uint64_t(end);
  }
  if (result.status == EncodeStatus::kOk && size > MAX_MEMBER_INPUT) {
    result.status = EncodeStatus::kTooLarge;
  }
  if (result.status != EncodeStatus::kOk) {
    std::fclose(in);
    return result;
  }
  std::FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) {
    std::fclose(in);
    result.status = EncodeStatus::kWriteError;
    return result;
  }
  std::setvbuf(in, nullptr, _IONBF, 0);
  result = EncodeStream(in, uint32_t(size), out, options);
  std::fclose(in);
  if (std::fclose(out) != 0 && result.status == EncodeStatus::kOk) {
    result.status = EncodeStatus::kWriteError;
  }
  return result;
}

}  // namespace zorva
