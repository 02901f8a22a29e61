#include "codec/stream_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/byte_streams.h"
#include "codec/encoding_dictionary.h"
#include "codec/member_encoder.h"

namespace zorva {
namespace {

bool CountBytes(void* context, const uint8_t* /*data*/, size_t size) {
  *static_cast<uint64_t*>(context) += size;
  return true;
}

using Encoder = MemberEncoder<EncodingDictionary>;
constexpr size_t LOOKAHEAD = Encoder::LOOKAHEAD;

}  // namespace

bool EncodesTwice(const EncodeOptions& options) {
  return AlsoTriedLevel(options.level) != 0;
}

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

// One encoding of a stream in progress: its encoder, over its own dictionary, writing to its
// destination.
struct StreamPass {
  StreamPass(ByteWriter& out, const EncodeOptions& options)
      : writer(out), dict(new EncodingDictionary), encoder(out, options, *dict) {}

  ByteWriter& writer;
  std::unique_ptr<EncodingDictionary> dict;
  Encoder encoder;
  size_t done = 0;  // input bytes encoded, from the start of the read buffer
};

// Encodes the stream once into `first` and, when the level also tries another (level 3), once
// more at that level into `second` (not used otherwise), side by side over one read buffer.
// keptSecond tells which is the member: the smaller, the first on a tie.
EncodeResult EncodePasses(std::FILE* in, uint32_t declaredSize, ByteWriter& first,
                          ByteWriter& second, const EncodeOptions& options) {
  constexpr size_t BLOCK = 1 << 20;
  EncodeResult result;
  std::vector<std::unique_ptr<StreamPass>> passes;
  passes.emplace_back(new StreamPass(first, options));
  const int alsoTried = AlsoTriedLevel(options.level);
  if (alsoTried != 0) {
    EncodeOptions other = options;
    other.level = alsoTried;
    passes.emplace_back(new StreamPass(second, other));
  }
  for (auto& pass : passes) pass->encoder.Begin(declaredSize);
  // A small input takes no more room than it needs: installer payloads are mostly small files.
  const size_t capacity = size_t(std::min<uint64_t>(BLOCK + LOOKAHEAD, declaredSize));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
  auto writeFailed = [&] {
    for (auto& pass : passes) {
      if (pass->writer.WriteFailed()) return true;
    }
    return false;
  };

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
  while (remaining > 0 && !writeFailed()) {
    size_t want = size_t(std::min<uint64_t>(capacity - held, remaining));
    size_t got = std::fread(buffer.get() + held, 1, want, in);
    remaining -= got;
    held += got;
    if (got < want) break;
    held = encodeHeld(held, remaining == 0);
  }
  if (writeFailed()) {
    result.status = EncodeStatus::kWriteError;
    return result;
  }
  if (remaining > 0) {
    result.status = std::ferror(in) ? EncodeStatus::kReadError : EncodeStatus::kInputChanged;
    return result;
  }
  if (held > 0) encodeHeld(held, true);
  if (std::fgetc(in) != EOF) result.status = EncodeStatus::kInputChanged;
  for (auto& pass : passes) {
    pass->encoder.Finish();
    pass->writer.Detach();
  }
  if (writeFailed()) result.status = EncodeStatus::kWriteError;
  // The level's own member unless the other is smaller.
  result.keptSecond =
      passes.size() > 1 && passes[1]->writer.BytesWritten() < passes[0]->writer.BytesWritten();
  const StreamPass& kept = *passes[result.keptSecond ? 1 : 0];
  result.inputBytes = declaredSize;
  result.memberBytes = kept.writer.BytesWritten();
  result.codes = kept.encoder.codes();
  result.takeOvers = kept.encoder.takeOvers();
  result.childLookups = kept.encoder.lookups();
  return result;
}

}  // namespace

EncodeResult EncodeStreamToSinks(std::FILE* in, uint32_t declaredSize, ByteSinkFunction first,
                                 void* firstContext, ByteSinkFunction second, void* secondContext,
                                 const EncodeOptions& options) {
  std::unique_ptr<ByteWriter> writers[2] = {std::make_unique<ByteWriter>(), nullptr};
  writers[0]->AttachSink(first, firstContext);
  if (AlsoTriedLevel(options.level) == 0) {
    return EncodePasses(in, declaredSize, *writers[0], *writers[0], options);
  }
  writers[1] = std::make_unique<ByteWriter>();
  writers[1]->AttachSink(second, secondContext);
  return EncodePasses(in, declaredSize, *writers[0], *writers[1], options);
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
  std::setvbuf(out, nullptr, _IONBF, 0);
  uint64_t secondBytes = 0;
  result = EncodeStreamToSinks(in, uint32_t(size), WriteToStdioFile, out, CountBytes, &secondBytes,
                               options);
  if (result.status == EncodeStatus::kOk && result.keptSecond) {
    // Level 2's member is the smaller: made again, this time into the file.
    EncodeOptions other = options;
    other.level = AlsoTriedLevel(options.level);
    if (std::fseek(in, 0, SEEK_SET) != 0) {
      result.status = EncodeStatus::kReadError;
    } else if ((out = std::freopen(outPath, "wb", out)) == nullptr) {  // closed either way
      result.status = EncodeStatus::kWriteError;
    } else {
      std::setvbuf(out, nullptr, _IONBF, 0);
      result =
          EncodeStreamToSinks(in, uint32_t(size), WriteToStdioFile, out, nullptr, nullptr, other);
      result.keptSecond = true;
    }
  }
  std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0 && result.status == EncodeStatus::kOk) {
    result.status = EncodeStatus::kWriteError;
  }
  return result;
}

}  // namespace zorva
