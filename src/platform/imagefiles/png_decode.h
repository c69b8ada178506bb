// PNG pictures (PNG files, and the entries icon and cursor files embed) through libpng,
// into bgra8888. Sizes past the image limits of dib.h are refused before the rows are
// allocated. libpng takes its memory through operator new, so that running out of it is
// a failure of kind OutOfMemory like any other, never an abort.
#pragma once

#include "platform/imagefiles/dib.h"

#include <cstdint>
#include <span>

namespace platform {

bool IsPng(std::span<const std::uint8_t> bytes);  // starts with the PNG signature
// Width and height from the IHDR chunk alone; bitsPerPixel is 32.
Result<DibSize> PeekPngSize(std::span<const std::uint8_t> bytes);
// Any PNG colour type and depth; hasAlpha when it has an alpha channel or transparency.
// maxWidth lets a reader of long strips of cells pass the side limit of pictures; the
// limit of pixels in all holds whatever it is.
Result<DecodedImage> DecodePng(std::span<const std::uint8_t> bytes,
                               std::int64_t maxWidth = kMaxImageSide);

}  // namespace platform
