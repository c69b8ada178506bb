// PNG files from bgra8888 rows, with international text chunks (iTXt, UTF-8) before the
// image data, so that a reader meets them first; a text may be compressed. 8-bit RGBA, or
// as asked the smallest colour type that keeps the pixels: a palette of 1 to 8 bits an
// index, or RGB with one colour key. Each row takes the filter whose bytes add up smallest
// as signed values (the choice most writers make) or, as asked, none, and the rows and
// compressed texts are deflated by libdeflate, which gives smaller files than zlib at its
// default level in a fraction of the time. Any size up to kMaxImagePixels in all (a strip
// may be far wider than the side limit of pictures). Memory: the filtered rows, one byte a
// channel, beside the pixels, and 2 MiB to find a colour key; running out of it is a
// failure of kind OutOfMemory, never an abort. The pixels are never changed.
#pragma once

#include "platform/pixels/byte_reader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct PngText {
    std::string keyword;  // 1 to 79 printable Latin-1 characters
    std::string text;     // UTF-8 without NUL
    bool compressed = false;
};

struct PngEncodeOptions {
    // 0 (stored) to 12 (smallest, slowest). 7 is about as fast as zlib's level 3 and
    // smaller than zlib's level 6, libpng's and most writers' default.
    int level = 7;
    // Each row takes the filter whose bytes add up smallest, or none when false: for
    // pictures with soft alpha edges (antialiased icons) no filter deflates smaller, and
    // in less time, than that choice does.
    bool adaptiveFilters = true;
    // A picture of at most 256 distinct pixels as a palette (with tRNS for their alpha),
    // which reads back to the same pixels; its rows are never filtered.
    bool palette = false;
    // A picture whose pixels are all opaque or fully transparent as RGB with a colour key
    // (tRNS): no alpha channel to deflate. The key is the first colour, from black up,
    // that no opaque pixel has, and transparent pixels read back in it, with alpha 0: only
    // for pictures whose transparent pixels' colour does not matter.
    bool colourKey = false;
};

// `bgra` holds width * height words 0xAARRGGBB, rows top-down; the alpha byte is written
// as it stands (straight alpha).
Result<std::vector<std::uint8_t>> EncodePng(int width, int height, const std::uint32_t* bgra,
                                            std::span<const PngText> texts,
                                            const PngEncodeOptions& options = {});

}  // namespace platform
