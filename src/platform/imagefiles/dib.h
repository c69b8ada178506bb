// The one decoder (and encoder) of DIB pixel data: a BITMAPINFOHEADER-style header, its
// colour masks and palette, and the pixel rows. BMP files, bitmap resources and the BMP
// entries of icon and cursor files all go through it.
//
// Reads headers of 12 (OS/2 1.x), 16 and 64 (OS/2 2.x), 40, 52, 56, 108 and 124 bytes;
// 1, 2, 4, 8, 16, 24 and 32 bits per pixel; BI_RGB, BI_RLE4, BI_RLE8, BI_BITFIELDS and
// BI_ALPHABITFIELDS; bottom-up and top-down rows; palettes shorter than 2^bpp.
// Images larger than kMaxImageSide on a side or kMaxImagePixels in all are refused before
// anything is allocated, and uncompressed data must be present in full; RLE data is
// walked once without storing, so that a stream that breaks off fails before the picture
// is allocated, and runs are clipped to their row in one step, so that a decode costs the
// picture's pixels plus the data's bytes. A 32-bit icon entry whose AND mask is missing or cut short takes it from
// its alpha. Failures carry a kind and a reason (byte_reader.h).
#pragma once

#include "platform/pixels/byte_reader.h"
#include <corvane/platform/pixel_words.h>
#include "platform/pixels/size_limits.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

constexpr std::int64_t kMaxImageSide = 32768;
bool ImageSizeAllowed(std::int64_t width, std::int64_t height);
// The refusal of a picture of this size, which says the size and the limits.
Error ImageTooLarge(std::int64_t width, std::int64_t height);

// A decoded picture in a neutral form.
struct DecodedImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;                // of the source data
    PixelWords bgra;                     // width * height, top-down, 0xAARRGGBB
    // Instead of bgra when DibOptions::keepIndices says so: width * height palette indices.
    std::unique_ptr<std::uint8_t[]> indices;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB, for sources of 8 bits or fewer
    bool hasAlpha = false;               // the alpha bytes came from the data
    std::vector<std::uint8_t> mask;      // icon entries: 1 = transparent; empty otherwise
    std::size_t firstPixel = 0;          // where the data's first pixel is (bottom-up: bottom left)
};

// The pixel rows of an uncompressed picture kept outside the bytes given to the decoder,
// such as a file read a band of rows at a time, so that a large file never sits in memory
// whole. Row gives stored row `index` (0: the first row of the data) of `stride` bytes, or
// null when it cannot be read; the pointer lasts until the next call.
class DibRowSource {
public:
    virtual ~DibRowSource() = default;
    virtual std::uint64_t Bytes() const = 0;  // how much pixel data there is
    virtual const std::uint8_t* Row(std::uint64_t index, std::uint64_t stride) = 0;
};

struct DibOptions {
    // An icon or cursor entry: biHeight counts the colour rows and the AND mask rows,
    // and the mask follows the colour bits.
    bool iconEntry = false;
    // Where the pixel rows start, from the start of the header (a file's bfOffBits - 14);
    // negative means right after the palette, as resources and icon entries keep them.
    std::int64_t bitsOffset = -1;
    // The alpha that pixels without an alpha field get (palette pixels included): 0xFF, or
    // 0 for a caller that stores them without alpha anyway (a bitmap), saving it a pass.
    std::uint8_t opaqueAlpha = 0xFF;
    // Pictures of 8 bits or fewer keep their palette indices (DecodedImage::indices, one a
    // byte) and get no bgra words, for a caller that stores the indices.
    bool keepIndices = false;
    // Where an uncompressed picture's rows come from instead of the bytes after the
    // palette (not for icon entries); `bitsOffset` must then be the bytes' end.
    DibRowSource* rows = nullptr;
    // When set, the decoder adds the steps it took (pixels stored, RLE commands read), so
    // that a test can bound the work of a decode without timing it.
    std::uint64_t* work = nullptr;
};

Result<DecodedImage> DecodeDib(std::span<const std::uint8_t> dib, const DibOptions& options);

// Width, height and depth from the header alone (height without the mask for icon entries).
struct DibSize {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;  // BI_RGB, BI_RLE8, ...
};
Result<DibSize> PeekDibSize(std::span<const std::uint8_t> dib, bool iconEntry);

// Asks for large pages for memory not yet touched (a picture, a file's bytes), where the
// system gives them without making the caller wait for them: far fewer page faults when it
// is first written. Elsewhere it asks nothing.
void AdviseLargePages(void* memory, std::size_t bytes);
// Makes room for a picture of `count` pixels (the vector must be empty), so that it can
// grow without moving, with large pages for a large picture.
void ReservePixels(PixelWords& pixels, std::size_t count);
// Room for `count` palette indices, not cleared, with large pages for a large picture.
std::unique_ptr<std::uint8_t[]> NewIndices(std::size_t count);

// The mask of a picture whose alpha is its transparency: alpha 0 is transparent.
void SetMaskFromAlpha(DecodedImage& image);

// A 32-bit picture whose alpha bytes are all 0 carries no alpha (x888): made opaque.
void DropEmptyAlpha(DecodedImage& image);

// Encodes header (40 bytes), palette and rows, bottom-up. bitsPerPixel is 1, 4, 8, 24 or
// 32; below 24 bits each pixel takes the nearest palette entry. With a mask (width *
// height, 1 = transparent) the AND rows follow and biHeight counts both, and the
// resolution fields are 0, as icon entries keep them; otherwise they say 96 dots per inch.
std::vector<std::uint8_t> EncodeDib(int width, int height, const std::uint32_t* bgra,
                                    int bitsPerPixel, std::span<const std::uint32_t> palette,
                                    const std::uint8_t* mask);

}  // namespace platform
