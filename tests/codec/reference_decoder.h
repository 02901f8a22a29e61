// A second decoder of compressed members, kept outside the codec and written for plainness rather
// than speed: a bit reader that takes one byte when it needs a bit, a dictionary of child lists
// and a recency list with explicit ends, walked the simple way, nothing cached, and each rule of
// the member format (member_format.h) as one step. The tests and the fuzz targets compare the
// codec's decoder with it, byte for byte and, in the tests, table for table, so that a decoder
// that strays from the rules shows up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/member_format.h"

namespace zorva {
namespace reference {

// Single bytes from memory: 0..255, or -1 once the bytes are used up.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  int ReadByte() {
    if (next_ == size_) {
      readPastEnd_ = true;
      return -1;
    }
    return data_[next_++];
  }
  size_t BytesRead() const { return next_; }
  bool ReadPastEnd() const { return readPastEnd_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  bool readPastEnd_ = false;
};

// Most significant bit first. `current` is the last byte read, or all ones once a read gave -1,
// so that every bit past the end is 1; `bitsLeft` of its low bits are still to be delivered.
class BitReader {
 public:
  void Reset() {
    bitsLeft = 0;
    current = 0;
  }
  // The next bit, 0 or 1.
  int ReadBit(ByteSource& source);
  // The next n bits (1 to 12), the first bit read most significant.
  uint32_t ReadBits(ByteSource& source, int n);

  int bitsLeft = 0;
  uint32_t current = 0;
};

// The dictionary as tables indexed by code: the trie with a doubly linked child list per code,
// and the recency list over the entries, least recently used at `head`.
struct Dictionary {
  // Every table, entries included, back to its empty state: literals stand for themselves and
  // have no children, no entries, the initial width.
  void Reset();

  // The child of parentCode whose last byte is `byte`, or NO_CODE: the walk of the child list.
  Code FindChild(Code parentCode, int byte) const;
  // Makes `code` a new leaf under parentCode, at the front of its child list.
  void AttachChild(Code parentCode, Code code, int byte);
  // Takes the leaf `code` out of its parent's child list.
  void DetachChild(Code code);
  // Takes `code` out of the recency list: never the tail, and the list holds two or more.
  void RecencyUnlink(Code code);
  // Puts `code` into the recency list after `after`, or at the head when `after` is NO_CODE.
  void RecencyInsertAfter(Code code, Code after);

  // Writes the code's string into the last slots of the decode stack, moves every entry on its
  // chain to the most recent end (the code first), and returns the length (0 for NO_CODE).
  // Aborts if the string would not fit, which valid codes never make happen.
  int ExpandCode(Code code);
  const uint8_t* StackString(int length) const { return decodeStack + MAX_STRING_LENGTH - length; }
  // Learns the entries for the current string after the previous code.
  void AddEntries(const uint8_t* string, int length, Code prev, int prevLength);

  bool IsValidCode(Code code) const { return code < nextFreeCode || code == NO_CODE; }

  Code parent[DICTIONARY_SIZE];
  uint8_t suffix[DICTIONARY_SIZE];
  Code firstChild[DICTIONARY_SIZE];
  Code nextSibling[DICTIONARY_SIZE];
  Code prevSibling[DICTIONARY_SIZE];
  Code older[DICTIONARY_SIZE];  // towards the head; NO_CODE at the head
  Code newer[DICTIONARY_SIZE];  // towards the tail; NO_CODE at the tail
  Code nextFreeCode = FIRST_ENTRY_CODE;
  Code head = NO_CODE;
  Code tail = NO_CODE;
  int codeWidth = INITIAL_CODE_WIDTH;
  int widthThreshold = INITIAL_WIDTH_THRESHOLD;
  uint32_t takeOvers = 0;  // entries whose code was taken over since Reset
  uint8_t decodeStack[MAX_STRING_LENGTH];
};

struct Result {
  bool shortMember = false;    // fewer than the 4 bytes of the declared size
  bool invalidCode = false;    // decoding stopped at a code that is not valid
  bool readPastEnd = false;    // a bit was taken from beyond the member's last byte
  uint32_t declaredSize = 0;   // 0 for a short member
  uint64_t bytesConsumed = 0;  // of the member, declared size included, up to the last byte read
  std::vector<uint8_t> output;
};

// A bit reader and a dictionary, kept after a member for the tests to look at.
class Decoder {
 public:
  // Decodes the member (declared size first). The dictionary is reset once the declared size has
  // been read, so a member shorter than that leaves it as the member before left it.
  Result Decode(const uint8_t* member, size_t size);
  const Dictionary& dictionary() const { return dict_; }

 private:
  // The width rule, then a flag bit and a literal byte or an entry index: 0..4351.
  Code ReadCode(ByteSource& source);

  BitReader bits_;
  Dictionary dict_;
};

// Decodes the member with a decoder of its own.
Result DecodeMember(const uint8_t* member, size_t size);

}  // namespace reference
}  // namespace zorva
