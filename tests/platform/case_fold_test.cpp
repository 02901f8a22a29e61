// The launcher folds names through the system's own case mapping of its ANSI code page, qpk
// through the table written from Windows-1252's definition: on a Western system (code page 1252,
// Wine's default) the two must be the same table, byte for byte.
#include "platform/case_fold.h"

#include <gtest/gtest.h>

#include "platform/win32_api.h"

namespace zorva {
namespace {

TEST(CaseFold, TheSystemsFoldOfCodePage1252IsTheWrittenOne) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  uint8_t system[platform::CASE_FOLD_SIZE];
  uint8_t written[platform::CASE_FOLD_SIZE];
  platform::SystemCaseFold(system);
  platform::Windows1252CaseFold(written);
  for (size_t b = 0; b < platform::CASE_FOLD_SIZE; ++b) {
    EXPECT_EQ(int(system[b]), int(written[b])) << "byte " << b;
  }
}

}  // namespace
}  // namespace zorva
