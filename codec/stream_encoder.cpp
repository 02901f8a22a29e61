#include "codec/stream_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "codec/bit_writer.h"
#include "codec/byte_streams.h"
#include "codec/code_dictionary.h"
#include "codec/codec_format.h"
#include "codec/match_finder.h"

namespace zorva {
namespace {

// Input the encoder keeps ahead of its position while more may follow: every string that the
// deepest level looks at, so that no choice is cut short by the end of a block and a member
// comes out the same whether it is encoded from memory or from a file.
constexpr size_t LOOKAHEAD = CHOICE_WINDOW;

int ClampLevel(int level) {
  return level < MIN_LEVEL ? MIN_LEVEL : level > MAX_LEVEL ? MAX_LEVEL : level;
}

// Encodes one member: the declared size, then codes chosen over the decoder's own dictionary.
class MemberEncoder {
 public:
  MemberEncoder(ByteWriter& out, const EncodeOptions& options)
      : out_(out),
        bits_(out),
        dict_(new CodeDictionary),
        chooser_(new LookaheadChooser<CodeDictionary>),
        level_(ClampLevel(options.level)) {}

  void Begin(uint32_t declaredSize) {
    for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) out_.WriteByte(uint8_t(declaredSize >> (8 * i)));
    dict_->Reset();
    prev_ = NO_CODE;
    prevLength_ = 0;
    longestString_ = 1;
  }

  // Encodes the codes that start in data[0, size). Unless `final`, stops while fewer than
  // LOOKAHEAD bytes lie ahead. Returns the number of bytes encoded.
  size_t Encode(const uint8_t* data, size_t size, bool final) {
    size_t pos = 0;
    while (final ? pos < size : size - pos >= LOOKAHEAD) {
      dict_->ApplyWidthRule();
      size_t available = size - pos;
      CodeChoice choice;
      if (level_ == 1) {
        int limit = available < size_t(MAX_STRING_LENGTH) ? int(available) : MAX_STRING_LENGTH;
        choice = LongestMatch(*dict_, data + pos, limit, lookups_);
      } else {
        choice =
            chooser_->Choose(*dict_, data + pos, available, level_ - 1, longestString_, lookups_);
      }
      Send(choice.code, data + pos, choice.length);
      pos += size_t(choice.length);
    }
    return pos;
  }

  void Finish() { bits_.Finish(); }

  uint64_t codes() const { return codes_; }
  uint64_t takeOvers() const { return takeOvers_; }
  uint64_t lookups() const { return lookups_; }

 private:
  // Writes the code and updates the dictionary exactly as the decoder will on reading it.
  void Send(Code code, const uint8_t* string, int length) {
    if (code < FIRST_ENTRY_CODE) {
      bits_.Put(uint32_t(code), LITERAL_CODE_BITS);  // flag 0, then the byte
    } else {
      uint32_t index = uint32_t(code - FIRST_ENTRY_CODE);
      assert(index < (1u << dict_->codeWidth));
      bits_.Put((1u << dict_->codeWidth) | index, 1 + dict_->codeWidth);
    }
    uint32_t before = dict_->TakeOverCount();
    int expanded = dict_->ExpandCode(code);
    assert(expanded == length);
    (void)expanded;
    dict_->AddEntries(string, length, prev_, prevLength_);
    takeOvers_ += dict_->TakeOverCount() - before;
    // Entries made now are prev's string plus one byte: no string in the dictionary is longer
    // than the longest such length so far.
    if (prev_ != NO_CODE && prevLength_ + 1 > longestString_) longestString_ = prevLength_ + 1;
    prev_ = code;
    prevLength_ = length;
    ++codes_;
  }

  ByteWriter& out_;
  BitWriter bits_;
  std::unique_ptr<CodeDictionary> dict_;
  std::unique_ptr<LookaheadChooser<CodeDictionary>> chooser_;
  int level_;
  Code prev_ = NO_CODE;
  int prevLength_ = 0;
  int longestString_ = 1;  // bounds the length of every string in the dictionary
  uint64_t codes_ = 0;
  uint64_t takeOvers_ = 0;
  uint64_t lookups_ = 0;
};

bool AppendToVector(void* context, const uint8_t* data, size_t size) {
  auto* v = static_cast<std::vector<uint8_t>*>(context);
  v->insert(v->end(), data, data + size);
  return true;
}

constexpr uint64_t MAX_MEMBER_INPUT = 0xFFFFFFFFull;  // the declared size is 32 bits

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
  EncodeResult result;
  member.clear();
  if (uint64_t(size) > MAX_MEMBER_INPUT) {
    result.status = EncodeStatus::kTooLarge;
    return result;
  }
  auto out = std::make_unique<ByteWriter>();
  out->AttachSink(AppendToVector, &member);
  MemberEncoder encoder(*out, options);
  encoder.Begin(uint32_t(size));
  if (size > 0) encoder.Encode(data, size, true);
  encoder.Finish();
  out->Detach();
  result.inputBytes = size;
  result.memberBytes = member.size();
  result.codes = encoder.codes();
  result.takeOvers = encoder.takeOvers();
  result.childLookups = encoder.lookups();
  return result;
}

EncodeResult EncodeStream(std::FILE* in, uint32_t declaredSize, std::FILE* out,
                          const EncodeOptions& options) {
  constexpr size_t BLOCK = 1 << 20;
  EncodeResult result;
  auto writer = std::make_unique<ByteWriter>();
  writer->AttachFile(out);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[BLOCK + LOOKAHEAD]);
  MemberEncoder encoder(*writer, options);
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
