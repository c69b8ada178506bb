// PNG pictures (PNG files, and the entries icon and cursor files embed) through libpng,
// into bgra8888. Sizes past the image limits of dib.h are refused before the rows are
// allocated. libpng takes its memory through operator new, so that running out of it is
// a failure of kind OutOfMemory like any other, never an abort.
#pragma once

#include "platform/imagefiles/dib.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

bool IsPng(std::span<const std::uint8_t> bytes);  // starts with the PNG signature
// Width and height from the IHDR chunk alone; bitsPerPixel is 32.
Result<DibSize> PeekPngSize(std::span<const std::uint8_t> bytes);
// The one iTXt chunk of a keyword (png_text.h), read in the same pass as the picture,
// before the image data or after it, as PNG allows: `take` gets its text and the
// picture's size as soon as the chunk is read (before the rows are allocated when it comes
// first, as png_encode.h writes it), and a failure it returns ends the decode with it. No
// such chunk, or two (in either place), fails the decode, and so does any chunk whose CRC
// is wrong. A file that the fast reader of plain 8-bit RGBA and RGB gives up on is read
// again through libpng, so `take` may be called again with the same text: it starts
// afresh.
struct PngTextRequest {
    std::string_view keyword;
    std::function<Status(std::string& text, std::int64_t width, std::int64_t height)> take;
};

// Any PNG colour type and depth; hasAlpha when it has an alpha channel or transparency.
// maxWidth lets a reader of long strips of cells pass the side limit of pictures; the
// limit of pixels in all holds whatever it is. Chunks other than the picture's own (and
// the one text asked for) are passed over without being inflated.
Result<DecodedImage> DecodePng(std::span<const std::uint8_t> bytes,
                               std::int64_t maxWidth = kMaxImageSide,
                               const PngTextRequest* text = nullptr);

}  // namespace platform
