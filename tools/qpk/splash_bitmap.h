// The checks qpk makes of a splash bitmap before it bundles it: the launcher loads "setup.bmp"
// with the system's bitmap loader, so only an uncompressed or bit-field Windows bitmap that
// the loader reads whole is taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qpk {

struct SplashBitmapInfo {
  int32_t width = 0;
  int32_t height = 0;  // positive, whichever way the rows are stored
  int bitsPerPixel = 0;
};

// Checks the bytes of a bitmap file. Returns an empty string and fills `info` when the launcher
// can load it, otherwise what is wrong with it ("not a Windows bitmap (no 'BM' signature)").
std::string CheckSplashBitmap(const std::vector<uint8_t>& file, SplashBitmapInfo* info);

}  // namespace qpk
