#include "platform/case_fold.h"

#ifdef _WIN32
#include "platform/win32_api.h"
#endif

namespace zorva {
namespace platform {

#ifdef _WIN32

void SystemCaseFold(uint8_t fold[CASE_FOLD_SIZE]) {
  // Every byte but 0, in order, upper-cased, then the upper-case forms lower-cased again.
  char upper[CASE_FOLD_SIZE];
  char back[CASE_FOLD_SIZE];
  for (size_t i = 0; i < CASE_FOLD_SIZE; ++i) upper[i] = char(i);
  CharUpperBuffA(upper + 1, CASE_FOLD_SIZE - 1);
  for (size_t i = 0; i < CASE_FOLD_SIZE; ++i) back[i] = upper[i];
  CharLowerBuffA(back + 1, CASE_FOLD_SIZE - 1);
  for (size_t i = 0; i < CASE_FOLD_SIZE; ++i) {
    fold[i] = uint8_t(uint8_t(back[i]) == i ? uint8_t(upper[i]) : i);
  }
}

#else

void SystemCaseFold(uint8_t fold[CASE_FOLD_SIZE]) {
  Windows1252CaseFold(fold);
}

#endif

}  // namespace platform
}  // namespace zorva
