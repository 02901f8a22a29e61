#include "platform/bounded_string.h"

namespace zorva {
namespace platform {
namespace bounded {

bool AppendBytes(char* text, size_t& length, size_t capacity, const char* bytes, size_t count) {
  // Counts are compared, never pointers past the end: `length` is below `capacity`.
  if (count >= capacity - length) return false;
  std::memcpy(text + length, bytes, count);
  length += count;
  text[length] = '\0';
  return true;
}

bool AppendDecimal(char* text, size_t& length, size_t capacity, uint32_t number) {
  // The digits are found from the last to the first; 4294967295 has ten of them.
  char digits[10];
  size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return AppendBytes(text, length, capacity, digits + first, sizeof digits - first);
}

bool AppendEntry(char* text, size_t& length, size_t capacity, const char* name, size_t count) {
  // Room for the separator, the name and the zero, or nothing is written.
  if (count >= capacity - length - 1) return false;
  text[length++] = PATH_SEPARATOR;
  return AppendBytes(text, length, capacity, name, count);
}

}  // namespace bounded
}  // namespace platform
}  // namespace zorva
