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
  EncodeResult result = EncodeBufferWith(*dict, data, size, member, options);
  const int alsoTried = AlsoTriedLevel(options.level);
  if (alsoTried == 0 || result.status != EncodeStatus::kOk) return result;
  EncodeOptions other = options;
  other.level = alsoTried;
  std::vector<uint8_t> alternative;
  EncodeResult otherResult = EncodeBufferWith(*dict, data, size, alternative, other);
  if (alternative.size() >= member.size()) return result;
  member.swap(alternative);
  return otherResult;
}

namespace {

// One encoding of a stream in progress: its encoder, over its own dictionary, writing to its own
// destination.
struct StreamPass {
  explicit StreamPass(const EncodeOptions& options)
      : writer(new ByteWriter), dict(new EncodingDictionary), encoder(*writer, options, *dict) {}

  std::unique_ptr<ByteWriter> writer;
  std::unique_ptr<EncodingDictionary> dict;
  Encoder encoder;
  std::vector<uint8_t> member;  // the destination, when the pass is one of two
  size_t done = 0;              // input bytes encoded, from the start of the read buffer
};

}  // namespace

EncodeResult EncodeStream(std::FILE* in, uint32_t declaredSize, std::FILE* out,
                          const EncodeOptions& options) {
  constexpr size_t BLOCK = 1 << 20;
  EncodeResult result;
  // Level 3 writes both its members to memory and the smaller one to `out`; the other levels
  // write straight to `out`.
  std::vector<std::unique_ptr<StreamPass>> passes;
  passes.emplace_back(new StreamPass(options));
  const int alsoTried = AlsoTriedLevel(options.level);
  if (alsoTried != 0) {
    EncodeOptions other = options;
    other.level = alsoTried;
    passes.emplace_back(new StreamPass(other));
    for (auto& pass : passes) pass->writer->AttachSink(AppendToVector, &pass->member);
  } else {
    passes[0]->writer->AttachFile(out);
  }
  for (auto& pass : passes) pass->encoder.Begin(declaredSize);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[BLOCK + LOOKAHEAD]);

  // Each pass stops at its own code bound, so each has its own place in the buffer; the buffer
  // keeps what the pass furthest behind has not encoded yet.
  auto encodeHeld = [&](size_t held, bool final) {
    size_t keepFrom = held;
    for (auto& pass : passes) {
      pass->done += pass->encoder.Encode(buffer.get() + pass->done, held - pass->done, final);
      keepFrom = std::min(keepFrom, pass->done);
    }
    std::memmove(buffer.get(), buffer.get() + keepFrom, held - keepFrom);
    for (auto& pass : passes) pass->done -= keepFrom;
    return held - keepFrom;
  };
  uint64_t remaining = declaredSize;
  size_t held = 0;  // bytes at the start of buffer not yet encoded by every pass
  while (remaining > 0) {
    size_t want = size_t(std::min<uint64_t>(BLOCK + LOOKAHEAD - held, remaining));
    size_t got = std::fread(buffer.get() + held, 1, want, in);
    remaining -= got;
    held += got;
    if (got < want) break;
    held = encodeHeld(held, remaining == 0);
  }
  if (remaining > 0) {
    result.status = std::ferror(in) ? EncodeStatus::kReadError : EncodeStatus::kInputChanged;
    return result;
  }
  if (held > 0) encodeHeld(held, true);
  if (std::fgetc(in) != EOF) result.status = EncodeStatus::kInputChanged;
  for (auto& pass : passes) {
    pass->encoder.Finish();
    pass->writer->Detach();
  }
  // The level's own member unless the other is smaller.
  StreamPass* kept = passes[0].get();
  if (passes.size() > 1 && passes[1]->member.size() < kept->member.size()) kept = passes[1].get();
  uint64_t written = kept->writer->BytesWritten();
  bool writeFailed = kept->writer->WriteFailed();
  if (passes.size() > 1) {
    ByteWriter writer;
    writer.AttachFile(out);
    writer.Write(kept->member.data(), kept->member.size());
    writer.Detach();
    written = writer.BytesWritten();
    writeFailed = writer.WriteFailed();
  }
  if (writeFailed) result.status = EncodeStatus::kWriteError;
  result.inputBytes = declaredSize;
  result.memberBytes = written;
  result.codes = kept->encoder.codes();
  result.takeOvers = kept->encoder.takeOvers();
  result.childLookups = kept->encoder.lookups();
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
