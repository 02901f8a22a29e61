#include "codec/stream_decoder.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "codec/code_dictionary.h"
#include "codec/little_endian.h"
#include "codec/member_format.h"

namespace zorva {
namespace {

// The codec's single state: the dictionary and the two streams of the member being decoded. It
// lives for the whole program and is reset before every member. Every field is zero until a
// member is decoded, so the state takes no room in the program file.
struct CodecState {
  CodeDictionary dictionary;
  ByteReader inputStream;
  ByteWriter outputStream;
};

CodecState codec;

using Record = CodeDictionary::Record;

// The bit accumulator is a machine word: 64 bits on a 64-bit target, 32 on a 32-bit one, where
// 64-bit shifts take several instructions each.
using BitWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr int WORD_BITS = 8 * int(sizeof(BitWord));
// The widest code: a flag bit and a 12-bit index. The accumulator is refilled below this.
constexpr int MAX_CODE_BITS = 1 + MAX_CODE_WIDTH;
// A refill leaves at least this many bits, which covers a code.
constexpr int REFILLED_BITS = WORD_BITS - 8;
static_assert(MAX_CODE_BITS <= REFILLED_BITS, "one refill covers the widest code");
// The output block must hold the longest string after the flush check.
static_assert(ByteWriter::BUFFER_SIZE >= MAX_STRING_LENGTH, "a string fits an empty block");

inline BitWord LoadBigEndian(const uint8_t* p) {
  BitWord v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if constexpr (sizeof v == 8) {
    return BitWord(__builtin_bswap64(uint64_t(v)));
  } else {
    return BitWord(__builtin_bswap32(uint32_t(v)));
  }
#else
  return v;
#endif
}

// What the loop reports of a member.
struct LoopResult {
  bool badCode = false;         // an invalid code ended the member
  uint64_t produced = 0;        // bytes written
  uint64_t bitsConsumed = 0;    // bits of the code stream taken by the codes read
  uint64_t bytesAvailable = 0;  // bytes of the code stream that the input actually held, up to
                                // the last one taken in
};

// Decodes from `in`, positioned just after the declared size, to `out`, until declaredSize bytes
// are produced or a code is invalid. `dict` must have been Reset for this member. Bits past the
// end of the input read as ones.
//
// The loop keeps the bit accumulator, the input and output cursors, the width and the entry
// counter in locals, and writes them back once at the end.
//
// Bit accumulator: `acc` holds `bits` unread bits at its top, the next one in its top bit. Below
// them it may hold a few bits of the following byte from the last load; those equal what the next
// load brings, so OR-ing that in leaves them right. A whole word is loaded at once while the input
// block has that many bytes; near its end single bytes are taken through the ByteReader, which
// moves on to the next block, and past the input's end each byte reads as 0xFF, so every bit
// there is 1, as the format has it.
//
// Output: every string is written straight into the ByteWriter's block, back to front from the
// stored length, while the chain's entries are moved to the most recent end of the list. The
// block is flushed before a code whenever fewer than MAX_STRING_LENGTH bytes are free in it.
LoopResult DecodeLoop(CodeDictionary& dict, ByteReader& in, ByteWriter& out,
                      uint32_t declaredSize) {
  Record* const rec = dict.records;
  CodeDictionary::ChildRow* const children = dict.children;
  Code nextFree = dict.nextFreeCode;
  int width = dict.codeWidth;
  int threshold = dict.widthThreshold;
  uint32_t takeOvers = dict.takeOvers;
  NoChildIndex noIndex;

  const uint64_t consumedAtStart = in.BytesConsumed();
  const uint8_t* ip = in.Cursor();
  const uint8_t* inEnd = in.BlockEnd();
  BitWord acc = 0;
  int bits = 0;
  uint64_t phantomBytes = 0;  // 0xFF bytes taken in past the input's end

  uint8_t* op = out.Cursor();
  uint8_t* outEnd = out.BlockEnd();

  const uint64_t writtenAtStart = out.BytesWritten();

  Code prev = NO_CODE;
  int prevLength = 0;
  // Bytes still to produce: a 32-bit count, so that a 32-bit target keeps no 64-bit sum per code.
  // A string that reaches or crosses the declared size (written whole) brings it to 0.
  uint32_t left = declaredSize;
  bool badCode = false;

  while (left != 0) {
    // The width rule, once per code: grows by one when the entry count reaches the threshold.
    ApplyWidthRule(nextFree, width, threshold);

    // Refill before every code: cheaper than a mispredicted test of whether it is needed.
    if (size_t(inEnd - ip) >= sizeof(BitWord)) {
      acc |= LoadBigEndian(ip) >> bits;
      ip += (WORD_BITS - 1 - bits) >> 3;
      bits |= REFILLED_BITS;
    } else if (bits < MAX_CODE_BITS) {
      in.SetCursor(ip);
      while (bits <= REFILLED_BITS) {
        int byte = in.ReadByte();
        if (byte < 0) {
          byte = 0xFF;
          ++phantomBytes;
        }
        acc |= BitWord(byte) << (REFILLED_BITS - bits);
        bits += 8;
      }
      ip = in.Cursor();
      inEnd = in.BlockEnd();
    }

    // A code: the flag bit, then 8 bits of literal or `width` bits of entry index. Both readings
    // are made and one is chosen, without a branch.
    const bool isEntry = (acc >> (WORD_BITS - 1)) != 0;
    const Code literal = Code(acc >> (WORD_BITS - LITERAL_CODE_BITS));
    const Code entry = FIRST_ENTRY_CODE + Code((acc << 1) >> (WORD_BITS - width));
    const Code code = isEntry ? entry : literal;
    const int codeBits = isEntry ? 1 + width : LITERAL_CODE_BITS;
    acc <<= codeBits;
    bits -= codeBits;
    if (code >= nextFree && code != NO_CODE) {
      badCode = true;
      break;
    }
    if (code == NO_CODE) {  // writes nothing; the next code makes no entries
      prev = NO_CODE;
      prevLength = 0;
      continue;
    }

    if (size_t(outEnd - op) < size_t(MAX_STRING_LENGTH)) {
      out.SetCursor(op);
      out.Flush();
      op = out.Cursor();
      outEnd = out.BlockEnd();
    }

    // The shared dictionary update, as the encoder runs it: spell the string into the output
    // while refreshing its chain's recency, then learn the entries after prev. A literal is its
    // own byte and has no entry on its chain, so it skips the walk: where members barely
    // compress most codes are literals (1.06 bytes a code on already compressed data), and
    // there this takes 8 % of the instructions of a code away on i686 and makes decoding about
    // 10 % faster under Wine, with no change beyond the noise where strings are longer.
    int length = 1;
    if (code < FIRST_ENTRY_CODE) {
      *op = uint8_t(code);
    } else {
      length = ExpandCode(rec, code, op);
    }
    if (prev != NO_CODE) {
      AddEntries(rec, children, noIndex, nextFree, takeOvers, prev, prevLength, op, length);
    }

    op += length;
    left = uint32_t(length) >= left ? 0 : left - uint32_t(length);
    prev = code;
    prevLength = length;
  }

  out.SetCursor(op);
  in.SetCursor(ip);
  dict.nextFreeCode = nextFree;
  dict.codeWidth = width;
  dict.widthThreshold = threshold;
  dict.takeOvers = takeOvers;

  LoopResult result;
  result.badCode = badCode;
  result.produced = out.BytesWritten() - writtenAtStart;
  uint64_t realBytes = in.BytesConsumed() - consumedAtStart;
  result.bitsConsumed = 8 * (realBytes + phantomBytes) - uint64_t(bits);
  result.bytesAvailable = realBytes;
  return result;
}

// Reads the declared size; false, and 0, when the member ends inside it: the bytes that exist
// declare nothing.
bool ReadDeclaredSize(uint32_t& declaredSize) {
  declaredSize = 0;
  unsigned char bytes[DECLARED_SIZE_BYTES];
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) {
    const int byte = codec.inputStream.ReadByte();
    if (byte < 0) return false;
    bytes[i] = static_cast<unsigned char>(byte);
  }
  declaredSize = LoadLittleEndian32(bytes);
  return true;
}

// Decodes the member on the codec's streams, positioned just after the declared size, which
// `result` already holds, and fills in the rest of the report.
void DecodeAttachedCodes(DecodeResult& result) {
  codec.dictionary.Reset();
  uint64_t start = codec.inputStream.BytesConsumed();
  LoopResult r =
      DecodeLoop(codec.dictionary, codec.inputStream, codec.outputStream, result.declaredSize);
  result.bytesProduced = r.produced;
  // The loop takes whole bytes ahead of its codes; a member counts as read up to the byte that
  // holds the last bit used, as a reader taking single bytes when it needs them reads it.
  uint64_t usedBytes = (r.bitsConsumed + 7) / 8;
  result.bytesConsumed = start + (usedBytes < r.bytesAvailable ? usedBytes : r.bytesAvailable);
  // Bits past the end read as ones, and a code made of them is invalid: the member was cut
  // short rather than damaged.
  bool readPastEnd = r.bitsConsumed > 8 * r.bytesAvailable;
  if (r.badCode) {
    result.status = readPastEnd ? DecodeStatus::kTruncated : DecodeStatus::kBadCode;
  } else {
    result.status = r.produced == result.declaredSize ? DecodeStatus::kOk : DecodeStatus::kOverrun;
  }
}

// Decodes the member on the attached streams, lets go of both and reports how it went.
DecodeResult DecodeAttached() {
  DecodeResult result;
  if (!ReadDeclaredSize(result.declaredSize)) {
    result.status = DecodeStatus::kShort;
    result.bytesConsumed = codec.inputStream.BytesConsumed();
  } else {
    DecodeAttachedCodes(result);
  }
  codec.outputStream.Flush();
  if (codec.inputStream.ReadFailed() || codec.outputStream.WriteFailed()) {
    result.status = DecodeStatus::kIoError;
  }
  codec.inputStream.Detach();
  codec.outputStream.Detach();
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

DecodeResult DecodeFile(const char* sourcePath, const char* destPath) {
  DecodeResult result;
  std::FILE* in = std::fopen(sourcePath, "rb");
  std::FILE* out = std::fopen(destPath, "wb");
  if (in == nullptr || out == nullptr) {
    result.status = DecodeStatus::kIoError;
  } else {
    // The codec reads and writes whole blocks itself; the streams' own buffers would only copy.
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
    result = DecodeSourceToSink(ReadFromStdioFile, in, WriteToStdioFile, out);
  }
  if (in != nullptr) std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) result.status = DecodeStatus::kIoError;
  return result;
}

DecodeResult DecodeMemberToSink(const uint8_t* member, size_t size, ByteSinkFunction sink,
                                void* context) {
  codec.inputStream.AttachMemory(member, size);
  codec.outputStream.AttachSink(sink, context);
  return DecodeAttached();
}

DecodeResult DecodeSourceToSink(ByteSourceFunction source, void* sourceContext,
                                ByteSinkFunction sink, void* sinkContext) {
  codec.inputStream.AttachSource(source, sourceContext);
  codec.outputStream.AttachSink(sink, sinkContext);
  return DecodeAttached();
}

const CodeDictionary& LastMemberDictionary() {
  return codec.dictionary;
}

uint32_t LastMemberTakeOvers() {
  return codec.dictionary.takeOvers;
}

}  // namespace zorva
