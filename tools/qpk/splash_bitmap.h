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

// The most a loaded splash may take, 4 bytes a pixel as the display holds it: 64 MB, a 4096 by
// 4096 bitmap. Beyond it the system may fail to load it (the launcher then shows a blank
// panel) or take hundreds of MB while the setup runs.
constexpr uint64_t MAX_SPLASH_LOADED_BYTES = uint64_t(64) << 20;
// A splash wider or taller than this is larger than many screens (warned of, not refused).
constexpr int32_t LARGE_SPLASH_WIDTH = 1920;
constexpr int32_t LARGE_SPLASH_HEIGHT = 1200;

// Checks the bytes of a bitmap file. Returns an empty string and fills `info` when the launcher
// can load it, otherwise what is wrong with it ("not a Windows bitmap (no 'BM' signature)").
std::string CheckSplashBitmap(const std::vector<uint8_t>& file, SplashBitmapInfo* info);

}  // namespace qpk
