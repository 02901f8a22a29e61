/*
 * Decodes a member with plain linked tables: the declared size first, then codes until that many
 * bytes are out. Each code is expanded and appended, then used with the code before it to add
 * entries. Entries sit in child lists and in a recency list, where a parent stays newer than its
 * children, so the head can be taken over without stranding a child.
 */
#include "tests/codec/reference_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zorva {
namespace reference {

// Bits come from the top of each byte down; bitsLeft falling to -1 means a new byte is due.
int BitReader::ReadBit(ByteSource& source) {
  --bitsLeft;
  if (bitsLeft >= 0) return int((current >> bitsLeft) & 1u);
  bitsLeft = 7;
  current = uint32_t(source.ReadByte());
  return int((current >> 7) & 1u);
}

uint32_t BitReader::ReadBits(ByteSource& source, int n) {
  uint32_t result = 0;
  // The rest of the current byte gives the higher bits. With n = 12 and 3 bits left, 3 bits go up
  // by 9, the next 8 up by 1, and the last bit comes from a third byte.
  while (n > bitsLeft) {
    n -= bitsLeft;
    result |= (current & ((1u << bitsLeft) - 1u)) << n;
    current = uint32_t(source.ReadByte());
    bitsLeft = 8;
  }
  bitsLeft -= n;
  return result | ((current >> bitsLeft) & ((1u << n) - 1u));
}

void Dictionary::Reset() {
  for (Code c = 0; c < DICTIONARY_SIZE; ++c) {
    parent[c] = firstChild[c] = nextSibling[c] = prevSibling[c] = NO_CODE;
    older[c] = newer[c] = NO_CODE;
    suffix[c] = c < LITERAL_COUNT ? uint8_t(c) : 0;
  }
  nextFreeCode = FIRST_ENTRY_CODE;
  head = tail = NO_CODE;
  codeWidth = INITIAL_CODE_WIDTH;
  widthThreshold = INITIAL_WIDTH_THRESHOLD;
  takeOvers = 0;
}

Code Dictionary::FindChild(Code parentCode, int byte) const {
  Code c = firstChild[parentCode];
  while (c != NO_CODE && suffix[c] != byte) c = nextSibling[c];
  return c;
}

void Dictionary::AttachChild(Code parentCode, Code code, int byte) {
  suffix[code] = uint8_t(byte);
  firstChild[code] = NO_CODE;
  prevSibling[code] = NO_CODE;
  parent[code] = parentCode;
  nextSibling[code] = firstChild[parentCode];
  if (firstChild[parentCode] != NO_CODE) prevSibling[firstChild[parentCode]] = code;
  firstChild[parentCode] = code;
}

// Leaves the code's own children alone, so the code must be an entry that has none.
void Dictionary::DetachChild(Code code) {
  if (prevSibling[code] != NO_CODE) {
    nextSibling[prevSibling[code]] = nextSibling[code];
  } else {
    firstChild[parent[code]] = nextSibling[code];
  }
  if (nextSibling[code] != NO_CODE) prevSibling[nextSibling[code]] = prevSibling[code];
}

// The code must not be the tail, which has no newer neighbour.
void Dictionary::RecencyUnlink(Code code) {
  if (code == head) {
    head = newer[code];
    older[head] = NO_CODE;
  } else {
    newer[older[code]] = newer[code];
    older[newer[code]] = older[code];
  }
}

void Dictionary::RecencyInsertAfter(Code code, Code after) {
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

// Walks from the last byte to the first, so the stack fills from its end. Moving entries to the
// tail in this order leaves each parent newer than its child.
int Dictionary::ExpandCode(Code code) {
  int length = 0;
  for (Code node = code; node != NO_CODE; node = parent[node]) {
    if (node >= FIRST_ENTRY_CODE && node != tail) {
      RecencyUnlink(node);
      RecencyInsertAfter(node, tail);
    }
    if (length == MAX_STRING_LENGTH) {
      std::fprintf(stderr, "reference decoder: a string outgrew the decode stack\n");
      std::abort();
    }
    ++length;
    decodeStack[MAX_STRING_LENGTH - length] = suffix[node];
  }
  return length;
}

void Dictionary::AddEntries(const uint8_t* string, int length, Code prev, int prevLength) {
  if (prev == NO_CODE) return;
  for (int k = 0; k < length; ++k) {
    if (prevLength + k + 1 > MAX_STRING_LENGTH) return;
    int b = string[k];
    if (FindChild(prev, b) != NO_CODE) continue;
    Code code;
    if (nextFreeCode < DICTIONARY_SIZE) {
      code = nextFreeCode;
      ++nextFreeCode;
    } else {
      code = head;
      // Taking over prev would make it its own parent.
      if (code == prev) return;
      RecencyUnlink(code);
      DetachChild(code);
      ++takeOvers;
    }
    AttachChild(prev, code, b);
    // A new entry goes in just older than its parent; literals are not in the list, so their
    // children go to the tail.
    if (prev >= FIRST_ENTRY_CODE) {
      RecencyInsertAfter(code, older[prev]);
    } else {
      RecencyInsertAfter(code, tail);
    }
  }
}

Code Decoder::ReadCode(ByteSource& source) {
  ApplyWidthRule(dict_.nextFreeCode, dict_.codeWidth, dict_.widthThreshold);
  if (bits_.ReadBit(source) == 0) return Code(bits_.ReadBits(source, 8));
  return FIRST_ENTRY_CODE + Code(bits_.ReadBits(source, dict_.codeWidth));
}

Result Decoder::Decode(const uint8_t* member, size_t size) {
  Result result;
  ByteSource source(member, size);
  uint32_t declaredSize = 0;
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) {
    int byte = source.ReadByte();
    // This return comes before Reset, so the dictionary stays as it was.
    if (byte < 0) {  // the bytes there are declare nothing
      result.shortMember = true;
      result.bytesConsumed = source.BytesRead();
      return result;
    }
    declaredSize |= uint32_t(byte) << (8 * i);
  }
  result.declaredSize = declaredSize;
  dict_.Reset();
  bits_.Reset();
  Code prev = NO_CODE;
  int prevLength = 0;
  while (result.output.size() < result.declaredSize) {
    Code code = ReadCode(source);
    if (!dict_.IsValidCode(code)) {
      result.invalidCode = true;
      break;
    }
    // Expanding must come before AddEntries, which could otherwise take over this very code while
    // it is still the head.
    int length = dict_.ExpandCode(code);
    const uint8_t* string = dict_.StackString(length);
    result.output.insert(result.output.end(), string, string + length);
    dict_.AddEntries(string, length, prev, prevLength);
    prev = code;
    prevLength = length;
  }
  result.readPastEnd = source.ReadPastEnd();
  result.bytesConsumed = source.BytesRead();
  return result;
}

// Calls share one decoder and its tables, so they must not overlap.
Result DecodeMember(const uint8_t* member, size_t size) {
  static std::unique_ptr<Decoder> decoder(new Decoder);
  return decoder->Decode(member, size);
}

}  // namespace reference
}  // namespace zorva
