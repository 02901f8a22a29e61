/*
 * Builds small Windows bitmaps in memory and checks which of them CheckSplashBitmap accepts.
 * Bitmap lays out a well-formed file through Put16 and Put32, and the tests then use it as it is
 * or overwrite single fields at their fixed offsets. An empty result string means the bitmap is
 * accepted; otherwise the text must contain a phrase naming the problem. The second argument
 * receives the size and depth, and the tests that look only at the message pass null for it.
 */
#include "tools/qpk/splash_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qpk {
namespace {

// Stores the low byte first, as bitmap headers need. There is no bounds check, so the buffer must
// already reach past at + 1.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// An uncompressed bitmap as a writer of Windows bitmaps lays it out: file header, a
// BITMAPINFOHEADER, the colour table for 8 bits or less, then rows padded to 4 bytes.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, uint16_t bits,
                            uint32_t compression = 0) {
  // One 4-byte entry for each possible pixel value: 4 bits give 16 entries, 64 bytes.
  const uint32_t palette = bits <= 8 ? (1u << bits) * 4 : 0;
  // Compression 3 means bit fields, where three 4-byte colour masks follow the 40-byte header.
  const uint32_t masks = compression == 3 ? 12 : 0;
  const uint32_t offset = 14 + 40 + palette + masks;
  // Rounds the row up to whole 32-bit units. At 333 pixels of 24 bits, 7992 bits become 250 units,
  // so 1000 bytes for 999 bytes of pixels.
  const uint32_t row = (uint32_t(width) * bits + 31) / 32 * 4;
  // A negative height marks rows stored top-down; the sign is kept in the header but must not
  // enter the size.
  const uint32_t rows = uint32_t(height < 0 ? -height : height);
  // The filler stays in the colour table, masks and pixels; the writes below cover all 54 header
  // bytes.
  std::vector<uint8_t> b(offset + row * rows, 0x5A);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 6, 0);
  Put32(b, 10, offset);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  Put32(b, 22, uint32_t(height));
  Put16(b, 26, 1);
  Put16(b, 28, bits);
  Put32(b, 30, compression);
  Put32(b, 34, row * rows);
  Put32(b, 38, 2835);
  Put32(b, 42, 2835);
  // Zero colours used stands for the full table of that depth.
  Put32(b, 46, 0);
  Put32(b, 50, 0);
  return b;
}

TEST(CheckSplashBitmap, TakesWhatTheLoaderReads) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int32_t width, height, bits;
  };
  std::vector<uint8_t> v5 = Bitmap(10, 10, 32, 3);  // a BITMAPV5HEADER holds its own masks
  v5.insert(v5.begin() + 54, 124 - 40 - 12, 0);     // header grows, the 12 mask bytes move in
  // The insertion moved the pixels by 72 bytes, so header size, pixel offset and file size must
  // all be set anew. The offset becomes 14 + 124 = 138, and 400 bytes of pixels end the file at
  // 538.
  Put32(v5, 14, 124);
  Put32(v5, 10, 14 + 124);
  Put32(v5, 2, uint32_t(v5.size()));
  const Case cases[] = {
      {"24 bits", Bitmap(400, 300, 24), 400, 300, 24},
      {"odd width pads rows", Bitmap(333, 211, 24), 333, 211, 24},
      {"top-down rows", Bitmap(20, -30, 24), 20, 30, 24},
      {"1 bit", Bitmap(17, 3, 1), 17, 3, 1},
      {"4 bits", Bitmap(9, 9, 4), 9, 9, 4},
      {"8 bits", Bitmap(9, 9, 8), 9, 9, 8},
      {"16 bits", Bitmap(9, 9, 16), 9, 9, 16},
      {"32 bits", Bitmap(9, 9, 32), 9, 9, 32},
      {"16-bit bit fields", Bitmap(9, 9, 16, 3), 9, 9, 16},
      {"V5 header with bit fields", v5, 10, 10, 32},
  };
  for (const Case& c : cases) {
    SplashBitmapInfo info;
    // The top-down case stores -30 and expects 30 back, so the reported height carries no sign.
    EXPECT_EQ(CheckSplashBitmap(c.file, &info), "") << c.what;
    EXPECT_EQ(info.width, c.width) << c.what;
    EXPECT_EQ(info.height, c.height) << c.what;
    EXPECT_EQ(info.bitsPerPixel, c.bits) << c.what;
  }
}

TEST(CheckSplashBitmap, RefusesWhatTheLoaderCannotRead) {
  struct Case {
    const char* what;
    // Changes a valid bitmap in place, so that each case departs from the same starting point.
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* phrase;  // part of the message
  };
  // The starting file has 30 rows of 120 bytes after 54 header bytes, 3654 in all. The pixel
  // offset 0xFFFFFFF0 is chosen near the 32-bit limit: adding 3600 in 32 bits would wrap to 3584,
  // which looks as if it lay inside the file.
  const Case cases[] = {
      {"PNG bytes",
       [](auto& b) {
         b = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
       },
       "no 'BM' signature"},
      {"empty file", [](auto& b) { b.clear(); }, "no 'BM' signature"},
      {"core header", [](auto& b) { Put32(b, 14, 12); }, "header of 12 bytes"},
      {"header past the end", [](auto& b) { b.resize(30); }, "truncated bitmap header"},
      {"zero width", [](auto& b) { Put32(b, 18, 0); }, "out of range"},
      {"negative width", [](auto& b) { Put32(b, 18, uint32_t(-5)); }, "out of range"},
      {"zero height", [](auto& b) { Put32(b, 22, 0); }, "out of range"},
      {"huge height", [](auto& b) { Put32(b, 22, 100000); }, "out of range"},
      {"8000 by 8000: 244 MB loaded",
       [](auto& b) {
         // At 4 bytes a pixel this is 256000000 bytes, 244 MB rounded down. The file still holds
         // only 3600 bytes of pixels, so the memory limit has to be reported ahead of the missing
         // pixel data.
         Put32(b, 18, 8000);
         Put32(b, 22, 8000);
       },
       "would take 244 MB loaded, more than the 64 MB"},
      {"16384 by 16384, top-down",
       [](auto& b) {
         Put32(b, 18, 16384);
         Put32(b, 22, uint32_t(-16384));
       },
       "more than the 64 MB"},
      {"two planes", [](auto& b) { Put16(b, 26, 2); }, "planes"},
      {"2 bits", [](auto& b) { Put16(b, 28, 2); }, "depth of 2 bits"},
      {"RLE8", [](auto& b) { Put32(b, 30, 1); }, "compressed"},
      {"JPEG inside", [](auto& b) { Put32(b, 30, 4); }, "compressed"},
      {"bit fields at 24 bits", [](auto& b) { Put32(b, 30, 3); }, "16 or 32 bits"},
      {"pixels cut short", [](auto& b) { b.resize(b.size() - 1); }, "truncated pixel data"},
      {"pixels begin inside the header", [](auto& b) { Put32(b, 10, 20); }, "inside the headers"},
      {"pixels begin past the end", [](auto& b) { Put32(b, 10, 0xFFFFFFF0); }, "truncated pixel"},
      {"declared size beyond the file", [](auto& b) { Put32(b, 2, uint32_t(b.size() + 1)); },
       "declares"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = Bitmap(40, 30, 24);
    c.spoil(file);
    // Some cases break more than one rule, so the phrase also fixes the order of the checks.
    // Cutting off the last byte makes the declared size too large as well, yet the message must be
    // about pixel data.
    const std::string problem = CheckSplashBitmap(file, nullptr);
    EXPECT_NE(problem.find(c.phrase), std::string::npos) << c.what << ": \"" << problem << "\"";
  }
}

// 4096 by 4096 takes exactly 64 MB loaded, one row more is over.
TEST(CheckSplashBitmap, TakesUpTo64MBLoaded) {
  // At 1 bit the file is only about 2 MB, which shows that the limit counts 4 bytes a pixel after
  // loading, whatever the stored depth.
  EXPECT_EQ(CheckSplashBitmap(Bitmap(4096, 4096, 1), nullptr), "");
  EXPECT_NE(CheckSplashBitmap(Bitmap(4096, 4097, 1), nullptr).find("more than the 64 MB"),
            std::string::npos);
}

TEST(CheckSplashBitmap, RefusesAPaletteThatDoesNotFit) {
  std::vector<uint8_t> b = Bitmap(8, 8, 4);
  // 4 bits can address only 16 colours, so 17 is the smallest count that is too large.
  Put32(b, 46, 17);  // 17 colours at 4 bits
  EXPECT_NE(CheckSplashBitmap(b, nullptr).find("palette of 17"), std::string::npos);
  std::vector<uint8_t> c = Bitmap(8, 8, 8);
  // The cut leaves 100 bytes of the table and no pixels, and the table must be the part complained
  // of.
  c.resize(14 + 40 + 100);  // the 1024-byte table is cut off
  EXPECT_NE(CheckSplashBitmap(c, nullptr).find("colour table"), std::string::npos);
}

}  // namespace
}  // namespace qpk
