/*
 * Checks the bytes of a bitmap file in steps: signature, headers, dimensions, depth, compression,
 * colour table, pixel data. The first check that fails returns its message. The order matters: the
 * header must lie in the file before its fields are read, and the depth must be known before the
 * palette and the rows can be sized.
 */
#include "tools/qpk/splash_bitmap.h"

#include <cstdlib>

#include "codec/little_endian.h"

namespace qpk {
namespace {

constexpr size_t FILE_HEADER_SIZE = 14;  // BITMAPFILEHEADER
// BITMAPINFOHEADER and its later forms (with masks, V4, V5). The older 12-byte core header and
// OS/2 headers are not taken.
constexpr uint32_t INFO_HEADER_SIZES[] = {40, 52, 56, 108, 124};
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
// A splash is shown at its own size on a screen: anything beyond this is no splash.
constexpr int32_t MAX_SIDE = 16384;

uint16_t Read16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return zorva::LoadLittleEndian32(&b[at]);
}

}  // namespace

std::string CheckSplashBitmap(const std::vector<uint8_t>& file, SplashBitmapInfo* info) {
  const uint64_t fileSize = file.size();
  // The 4 bytes after the file header hold the info header's size, read below, so a file needs at
  // least 18 bytes to get past this.
  if (fileSize < FILE_HEADER_SIZE + 4 || file[0] != 'B' || file[1] != 'M') {
    return "not a Windows bitmap (no 'BM' signature)";
  }
  const uint32_t declaredSize = Read32(file, 2);
  const uint32_t pixelOffset = Read32(file, 10);
  const uint32_t headerSize = Read32(file, FILE_HEADER_SIZE);
  bool knownHeader = false;
  for (uint32_t size : INFO_HEADER_SIZES) knownHeader = knownHeader || size == headerSize;
  if (!knownHeader) {
    return "unsupported bitmap header of " + std::to_string(headerSize) +
           " bytes (a BITMAPINFOHEADER or later is needed)";
  }
  if (FILE_HEADER_SIZE + headerSize > fileSize) return "truncated bitmap header";
  const size_t h = FILE_HEADER_SIZE;
  // The smallest accepted header, 40 bytes, already covers the fields up to h + 35, so the one
  // length check above is enough for all these reads.
  const int32_t width = static_cast<int32_t>(Read32(file, h + 4));
  const int32_t height = static_cast<int32_t>(Read32(file, h + 8));
  const uint16_t planes = Read16(file, h + 12);
  const uint16_t bitsPerPixel = Read16(file, h + 14);
  const uint32_t compression = Read32(file, h + 16);
  const uint32_t coloursUsed = Read32(file, h + 32);

  // A negative height marks rows stored from the top down and is allowed. Bounding it here also
  // keeps std::abs away from the lowest int32_t, which has no positive counterpart.
  if (width <= 0 || width > MAX_SIDE || height == 0 || height < -MAX_SIDE || height > MAX_SIDE) {
    return "bitmap size " + std::to_string(width) + "x" + std::to_string(height) +
           " is out of range (1 to " + std::to_string(MAX_SIDE) + " pixels a side)";
  }
  // The system loads the bitmap as one of the display's, 4 bytes a pixel.
  const uint64_t loadedBytes = uint64_t(width) * uint64_t(std::abs(height)) * 4;
  // 4096 by 4096 gives 67108864 bytes, exactly the limit, and passes; one more row is refused.
  if (loadedBytes > MAX_SPLASH_LOADED_BYTES) {
    return "bitmap of " + std::to_string(width) + "x" + std::to_string(std::abs(height)) +
           " pixels would take " + std::to_string(loadedBytes >> 20) +
           " MB loaded, more than the " + std::to_string(MAX_SPLASH_LOADED_BYTES >> 20) +
           " MB the launcher loads (a splash is shown at its own size on the screen)";
  }
  if (planes != 1) return "bitmap has " + std::to_string(planes) + " planes, not 1";
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 &&
      bitsPerPixel != 24 && bitsPerPixel != 32) {
    return "unsupported depth of " + std::to_string(bitsPerPixel) + " bits a pixel";
  }
  if (compression == BI_BITFIELDS) {
    if (bitsPerPixel != 16 && bitsPerPixel != 32) {
      return "bit-field bitmaps must have 16 or 32 bits a pixel";
    }
  } else if (compression != BI_RGB) {
    return "compressed bitmap (compression " + std::to_string(compression) +
           "); only uncompressed and bit-field bitmaps are taken";
  }
  uint64_t paletteEntries = 0;
  if (bitsPerPixel <= 8) {
    const uint64_t most = uint64_t{1} << bitsPerPixel;
    if (coloursUsed > most) {
      return "palette of " + std::to_string(coloursUsed) + " colours for a depth of " +
             std::to_string(bitsPerPixel) + " bits";
    }
    // A count of 0 stands for the full palette: at 4 bits that is 16 entries, so with a 40-byte
    // header the tables end at 14 + 40 + 64 = 118.
    paletteEntries = coloursUsed == 0 ? most : coloursUsed;
  }
  // The three masks follow a 40-byte header; the later headers hold them themselves.
  const uint64_t masks = compression == BI_BITFIELDS && headerSize == 40 ? 12 : 0;
  const uint64_t tablesEnd = FILE_HEADER_SIZE + headerSize + masks + 4 * paletteEntries;
  if (tablesEnd > fileSize) return "truncated colour table";
  if (pixelOffset < tablesEnd) return "pixel data starts inside the headers or colour table";

  // Rows are padded to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, 12 bytes.
  const uint64_t rowBytes = (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
  const uint64_t pixelBytes = rowBytes * uint64_t(std::abs(height));
  // The offset is compared first, since the unsigned subtraction would wrap if it lay beyond the
  // end.
  if (pixelOffset > fileSize || pixelBytes > fileSize - pixelOffset) {
    return "truncated pixel data (" + std::to_string(pixelBytes) + " bytes needed at offset " +
           std::to_string(pixelOffset) + ", file has " + std::to_string(fileSize) + ")";
  }
  // Only a size larger than the file is refused; a smaller one, 0 included, passes.
  if (declaredSize > fileSize) {
    return "file header declares " + std::to_string(declaredSize) + " bytes, file has " +
           std::to_string(fileSize);
  }
  if (info != nullptr) {
    info->width = width;
    info->height = std::abs(height);
    info->bitsPerPixel = bitsPerPixel;
  }
  return "";
}

}  // namespace qpk
