// PNG files written through libpng: 8-bit RGBA from bgra8888 rows, with uncompressed
// international text chunks (iTXt, UTF-8) before the image data, so that a reader meets
// them first. Any size up to kMaxImagePixels in all (a strip may be far wider than the
// side limit of pictures). libpng takes its memory through operator new, so running out
// of it is a failure of kind OutOfMemory, never an abort; the pixels are never changed.
#pragma once

#include "platform/pixels/byte_reader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct PngText {
    std::string keyword;  // 1 to 79 printable Latin-1 characters
    std::string text;     // UTF-8 without NUL, stored as it stands
};

struct PngEncodeOptions {
    int zlibLevel = 6;  // 0 (store) to 9; 6 is zlib's own default
};

// `bgra` holds width * height words 0xAARRGGBB, rows top-down; the alpha byte is written
// as it stands (straight alpha).
Result<std::vector<std::uint8_t>> EncodePng(int width, int height, const std::uint32_t* bgra,
                                            std::span<const PngText> texts,
                                            const PngEncodeOptions& options = {});

}  // namespace platform
