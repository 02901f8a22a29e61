// Strings in fixed buffers that are never overrun and never cut: every path the launcher
// composes is built in a PathBuffer, whose appends report when the result would not fit and then
// leave the buffer as it was. There is no constructor from a pointer, so every piece of a path
// goes through a checked append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace zorva {
namespace platform {
namespace bounded {

// The one implementation behind every BoundedString, whatever its capacity: appends `count`
// bytes to the `length` bytes in `text` (a buffer of `capacity` bytes) and writes the zero after
// them. False, with nothing written, when the result and its zero would need more than
// `capacity` bytes.
bool AppendBytes(char* text, size_t& length, size_t capacity, const char* bytes, size_t count);
// The same for the decimal digits of `number`, no leading zeros.
bool AppendDecimal(char* text, size_t& length, size_t capacity, uint32_t number);
// The same for PATH_SEPARATOR followed by the `count` bytes of `name`.
bool AppendEntry(char* text, size_t& length, size_t capacity, const char* name, size_t count);

}  // namespace bounded

// A zero-terminated string of at most CAPACITY - 1 bytes in a buffer of its own.
template <size_t CAPACITY>
class BoundedString {
  static_assert(CAPACITY > 0, "room for the terminating zero");

 public:
  BoundedString() { text_[0] = '\0'; }
  BoundedString(const BoundedString&) = default;
  BoundedString& operator=(const BoundedString&) = default;

  // Each append is all or nothing: false when the result would need more than CAPACITY - 1
  // bytes, and then the string is what it was before the call.
  bool Append(const char* text) { return Append(text, std::strlen(text)); }
  bool Append(const char* bytes, size_t count) {
    return bounded::AppendBytes(text_, length_, CAPACITY, bytes, count);
  }
  bool Append(char c) { return Append(&c, 1); }
  bool AppendDecimal(uint32_t number) {
    return bounded::AppendDecimal(text_, length_, CAPACITY, number);
  }
  // An entry of the directory that the string names: the platform's separator and `name`
  // ("%s\%s"), both or neither.
  bool AppendEntry(const char* name) {
    return bounded::AppendEntry(text_, length_, CAPACITY, name, std::strlen(name));
  }

  // Ends the string after its first `length` bytes; a longer `length` changes nothing.
  void Truncate(size_t length) {
    if (length >= length_) return;
    length_ = length;
    text_[length] = '\0';
  }
  void Clear() { Truncate(0); }

  const char* Text() const { return text_; }
  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }

  // The buffer itself, for a platform call that writes into it (as CreateProcessA may write into
  // its command line). Its length stays what the string's was.
  char* MutableText() { return text_; }

  // Copies the string and its zero into `out`, a buffer of CAPACITY bytes.
  void CopyTo(char* out) const { std::memcpy(out, text_, length_ + 1); }

 private:
  char text_[CAPACITY];
  size_t length_ = 0;
};

// A path: PATH_BUFFER_SIZE bytes (MAX_PATH), the terminating zero included.
using PathBuffer = BoundedString<PATH_BUFFER_SIZE>;

}  // namespace platform
}  // namespace zorva
