#include "platform/case_fold.h"

namespace zorva {
namespace platform {

void Windows1252CaseFold(uint8_t fold[CASE_FOLD_SIZE]) {
  for (size_t i = 0; i < CASE_FOLD_SIZE; ++i) fold[i] = uint8_t(i);
  for (unsigned c = 'a'; c <= 'z'; ++c) fold[c] = uint8_t(c - 0x20);
  // à..þ to À..Þ; 0xF7 (division sign) and 0xD7 (multiplication sign) are no letters, and
  // 0xDF (sharp s) has no upper-case form in the code page.
  for (unsigned c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) fold[c] = uint8_t(c - 0x20);
  }
  fold[0x9A] = 0x8A;  // s caron
  fold[0x9C] = 0x8C;  // oe
  fold[0x9E] = 0x8E;  // z caron
  fold[0xFF] = 0x9F;  // y diaeresis
}

}  // namespace platform
}  // namespace zorva
