/*
 * Decodes a compressed member into memory by following the format one step at a time. The main
 * loop reads a code from the bit reader, checks it, spells its string by walking parent links,
 * appends the string to the output, and then adds entries that extend the previous code's string.
 * The dictionary is both a tree of child lists and a recency list, and the two must change
 * together: a full dictionary reuses the oldest entry, which has to be a leaf. Reset must run
 * before each member, because the dictionary outlives the call.
 */
#include "fuzz/reference_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/codec_format.h"

namespace zorva {
namespace fuzz {
namespace {

// Bits most significant first; past the end every byte reads as all ones.
class Bits {
 public:
  Bits(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Take(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | TakeOne();
    return value;
  }
  bool ReadPastEnd() const { return pastEnd_; }

 private:
  // Bit 9 is in byte 1 at shift 6. Past the end the position still advances, and the flag stays
  // set once raised.
  uint32_t TakeOne() {
    size_t byte = bit_ / 8;
    int shift = 7 - int(bit_ % 8);
    ++bit_;
    if (byte >= size_) {
      pastEnd_ = true;
      return 1;
    }
    return (data_[byte] >> shift) & 1u;
  }

  const uint8_t* data_;
  size_t size_;
  size_t bit_ = 0;
  bool pastEnd_ = false;
};

// Entries form a list from head, the oldest, to tail, the newest. A parent entry stays newer than
// its children, so head has no children and can be reused without orphaning any.
struct Dictionary {
  Code parent[DICTIONARY_SIZE];
  int suffix[DICTIONARY_SIZE];
  Code firstChild[DICTIONARY_SIZE];
  Code nextSibling[DICTIONARY_SIZE];
  Code prevSibling[DICTIONARY_SIZE];
  Code older[DICTIONARY_SIZE];
  Code newer[DICTIONARY_SIZE];
  Code nextFreeCode;
  Code head;
  Code tail;
  int codeWidth;
  int widthThreshold;

  void Reset() {
    nextFreeCode = FIRST_ENTRY_CODE;
    head = tail = NO_CODE;
    codeWidth = 1;
    widthThreshold = 2;
    for (Code c = 0; c < DICTIONARY_SIZE; ++c) {
      parent[c] = firstChild[c] = nextSibling[c] = prevSibling[c] = NO_CODE;
      older[c] = newer[c] = NO_CODE;
      suffix[c] = c < LITERAL_COUNT ? c : 0;
    }
  }

  Code FindChild(Code p, int byte) const {
    Code c = firstChild[p];
    while (c != NO_CODE && suffix[c] != byte) c = nextSibling[c];
    return c;
  }

  // Clears the code's old child link as well, so a reused code starts as a leaf.
  void AttachChild(Code p, Code code, int byte) {
    suffix[code] = byte;
    firstChild[code] = NO_CODE;
    prevSibling[code] = NO_CODE;
    parent[code] = p;
    nextSibling[code] = firstChild[p];
    if (firstChild[p] != NO_CODE) prevSibling[firstChild[p]] = code;
    firstChild[p] = code;
  }

  void DetachChild(Code code) {
    if (prevSibling[code] != NO_CODE) {
      nextSibling[prevSibling[code]] = nextSibling[code];
    } else {
      firstChild[parent[code]] = nextSibling[code];
    }
    if (nextSibling[code] != NO_CODE) prevSibling[nextSibling[code]] = prevSibling[code];
  }

  // The code must not be the tail, which is not updated here. ExpandCode tests for that, and
  // AddEntries unlinks the head of a full dictionary.
  void RecencyUnlink(Code code) {
    if (code == head) {
      head = newer[code];
      older[head] = NO_CODE;
    } else {
      newer[older[code]] = newer[code];
      older[newer[code]] = older[code];
    }
  }

  // NO_CODE for after means the oldest end of the list.
  void RecencyInsertAfter(Code code, Code after) {
    if (tail == NO_CODE) {
      head = tail = code;
      older[code] = newer[code] = NO_CODE;
    } else if (after == NO_CODE) {
      older[code] = NO_CODE;
      newer[code] = head;
      older[head] = code;
      head = code;
    } else if (after == tail) {
      newer[code] = NO_CODE;
      older[code] = tail;
      newer[tail] = code;
      tail = code;
    } else {
      older[code] = after;
      newer[code] = newer[after];
      older[newer[after]] = code;
      newer[after] = code;
    }
  }

  // Spells the code's string into `string` (first byte first) and refreshes recency.
  int ExpandCode(Code code, uint8_t* string) {
    uint8_t reversed[MAX_STRING_LENGTH];
    int length = 0;
    for (Code node = code; node != NO_CODE; node = parent[node]) {
      // The walk goes from the code up to its literal, moving each entry to the tail, so a parent
      // lands behind its child as the newer one. NO_CODE skips the loop and gives length 0.
      if (node >= FIRST_ENTRY_CODE && node != tail) {
        RecencyUnlink(node);
        RecencyInsertAfter(node, tail);
      }
      if (length == MAX_STRING_LENGTH) {
        std::fprintf(stderr, "reference decoder: a string outgrew the decode stack\n");
        std::abort();
      }
      reversed[length++] = uint8_t(suffix[node]);
    }
    for (int i = 0; i < length; ++i) string[i] = reversed[length - 1 - i];
    return length;
  }

  void AddEntries(const uint8_t* string, int length, Code prev, int prevLength) {
    if (prev == NO_CODE) return;
    for (int k = 0; k < length; ++k) {
      // prev stays the same throughout, so "b" followed by "ab" adds "ba" and "bb". The limit also
      // counts k: with prevLength 60, the loop returns at k = 40.
      if (prevLength + k + 1 > MAX_STRING_LENGTH) return;
      int b = string[k];
      if (FindChild(prev, b) != NO_CODE) continue;
      Code code;
      if (nextFreeCode < DICTIONARY_SIZE) {
        code = nextFreeCode++;
      } else {
        code = head;
        // Reusing prev here would make the entry its own parent.
        if (code == prev) return;
        RecencyUnlink(code);
        DetachChild(code);
      }
      AttachChild(prev, code, b);
      if (prev >= FIRST_ENTRY_CODE) {
        // Placing the new entry just older than prev keeps the parent newer. The link is read
        // after the unlinking above, which may have removed prev's older neighbour; NO_CODE then
        // makes the new entry the head.
        RecencyInsertAfter(code, older[prev]);
      } else {
        RecencyInsertAfter(code, tail);
      }
    }
  }

  Code ReadCode(Bits& bits) {
    // Two entries widen the offset to 2 bits, four to 3 bits, by one step at most per code read.
    if (nextFreeCode - FIRST_ENTRY_CODE >= widthThreshold) {
      widthThreshold *= 2;
      ++codeWidth;
    }
    if (bits.Take(1) == 0) return Code(bits.Take(8));
    return FIRST_ENTRY_CODE + Code(bits.Take(codeWidth));
  }

  bool IsValid(Code code) const { return code < nextFreeCode || code == NO_CODE; }
};

}  // namespace

ReferenceResult ReferenceDecode(const uint8_t* member, size_t size) {
  ReferenceResult result;
  if (size < size_t(DECLARED_SIZE_BYTES)) {
    result.shortMember = true;
    return result;
  }
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) {
    result.declaredSize |= uint32_t(member[i]) << (8 * i);
  }
  Bits bits(member + DECLARED_SIZE_BYTES, size - DECLARED_SIZE_BYTES);
  // Every table is cleared, entries included, so that nothing of an earlier member can leak in.
  static Dictionary dict;
  dict.Reset();
  Code prev = NO_CODE;
  int prevLength = 0;
  uint64_t produced = 0;
  uint8_t string[MAX_STRING_LENGTH];
  // Output collects in a plain buffer: no container code runs per string.
  size_t capacity = 4096;
  uint8_t* output = static_cast<uint8_t*>(std::malloc(capacity));
  while (produced < result.declaredSize) {
    Code code = dict.ReadCode(bits);
    if (!dict.IsValid(code)) {
      result.invalidCode = true;
      break;
    }
    int length = dict.ExpandCode(code, string);
    // One doubling is enough, since a string is far shorter than the 4096 bytes the buffer starts
    // with.
    if (produced + size_t(length) > capacity) {
      capacity *= 2;
      output = static_cast<uint8_t*>(std::realloc(output, capacity));
    }
    std::memcpy(output + produced, string, size_t(length));
    // Must follow ExpandCode, which has already copied the string and refreshed its entries before
    // any are reused.
    dict.AddEntries(string, length, prev, prevLength);
    prev = code;
    prevLength = length;
    produced += uint64_t(length);
  }
  result.output.assign(output, output + produced);
  std::free(output);
  result.readPastEnd = bits.ReadPastEnd();
  return result;
}

}  // namespace fuzz
}  // namespace zorva
