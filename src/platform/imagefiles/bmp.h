// BMP files: the 14-byte file header in front of a DIB. Reading honours bfOffBits and
// ignores bfSize (many writers get it wrong; the DIB header and the real length decide).
#pragma once

#include "platform/imagefiles/dib.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

bool LooksLikeBmp(std::span<const std::uint8_t> bytes);  // starts with "BM"

// opaqueAlpha, keepIndices and rows as DibOptions takes them; with `rows`, `file` ends
// where the pixel data starts (bfOffBits).
Result<DecodedImage> DecodeBmp(std::span<const std::uint8_t> file, std::uint8_t opaqueAlpha = 0xFF,
                               bool keepIndices = false, DibRowSource* rows = nullptr);

// A bitmap resource: packed DIB data without the file header, or a whole .bmp file.
Result<DecodedImage> DecodeBitmapResource(std::span<const std::uint8_t> bytes,
                                          std::uint8_t opaqueAlpha = 0xFF, bool keepIndices = false);

// A whole .bmp file; bitsPerPixel and palette as EncodeDib takes them.
std::vector<std::uint8_t> EncodeBmp(int width, int height, const std::uint32_t* bgra,
                                    int bitsPerPixel, std::span<const std::uint32_t> palette);

}  // namespace platform
