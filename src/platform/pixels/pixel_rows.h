// Pixels stored in rows of bytes, per stored depth, to and from bgra8888 words: the one
// definition of each stored layout, for bitmaps, image-list cells and file rows.
//
//   1, 2, 4, 8 bits  palette indices, the leftmost pixel in the most significant bits
//   16 bits          5-5-5 (pixel.h), little-endian
//   24 bits          B, G, R
//   32 bits          B, G, R, A
//
// Each pixel is read and written by ReadPixel and WritePixel; the row functions are made of
// them, with faster loops where a benchmark shows a decode needs them (24 bits through a byte
// shuffle, full 4-bit palettes a byte at a time, 8 bits sixteen lookups a step on AVX-512),
// giving the same words.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/pixels/palette_index.h"
#include "platform/pixels/pixel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::pixel {

// Bytes per row of `width` pixels at `bitsPerPixel`, padded to a multiple of `alignBytes`.
constexpr std::uint64_t RowBytes(std::int64_t width, int bitsPerPixel, int alignBytes) {
    const std::uint64_t alignBits = std::uint64_t(alignBytes) * 8;
    return (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + alignBits - 1) / alignBits *
           std::uint64_t(alignBytes);
}

// Index -> pixel for palette rows: each entry with `alpha` added (the alpha the caller
// gives pixels without an alpha field); indices past the palette read as `missing`.
struct PaletteLut {
    std::array<std::uint32_t, 256> colour{};
    unsigned count = 0;  // entries the palette has
    PaletteLut(std::span<const std::uint32_t> palette, std::uint32_t alpha, std::uint32_t missing = 0);
};

// Pixel x of a row at this depth; `lut` is used below 16 bits, `alpha` added at 16 and 24.
inline std::uint32_t ReadPixel(const std::uint8_t* row, std::size_t x, int bitsPerPixel,
                               const PaletteLut& lut, std::uint32_t alpha) {
    const std::uint8_t* p = row + x * std::size_t(bitsPerPixel) / 8;
    switch (bitsPerPixel) {
    case 32: return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                    std::uint32_t(p[3]) << 24;
    case 24: return alpha | std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    case 16: return alpha | bgra8888_from_rgb555(std::uint16_t(p[0] | p[1] << 8));
    case 8: return lut.colour[p[0]];
    default: {
        const unsigned perByte = 8u / unsigned(bitsPerPixel);
        const unsigned shift = 8u - unsigned(bitsPerPixel) * (unsigned(x % perByte) + 1);
        return lut.colour[(row[x / perByte] >> shift) & ((1u << bitsPerPixel) - 1)];
    }
    }
}

// Stores pixel x of a row at this depth (below 16 bits the nearest palette index; the
// other bits of its byte are kept).
inline void WritePixel(std::uint8_t* row, std::size_t x, int bitsPerPixel, std::uint32_t bgra,
                       PaletteIndex& nearest) {
    switch (bitsPerPixel) {
    case 32:
        for (int i = 0; i < 4; ++i) row[4 * x + std::size_t(i)] = std::uint8_t(bgra >> (8 * i));
        break;
    case 24: store_bgr888(row + 3 * x, bgra); break;
    case 16: store_rgb555(row + 2 * x, bgra); break;
    case 8: row[x] = std::uint8_t(nearest(bgra)); break;
    default: {
        const unsigned perByte = 8u / unsigned(bitsPerPixel);
        const unsigned shift = 8u - unsigned(bitsPerPixel) * (unsigned(x % perByte) + 1);
        const unsigned mask = ((1u << bitsPerPixel) - 1) << shift;
        std::uint8_t& byte = row[x / perByte];
        byte = std::uint8_t((byte & ~mask) | ((nearest(bgra) << shift) & mask));
        break;
    }
    }
}

// Reads whole rows of one depth, the row loop chosen once.
class RowReader {
public:
    // `palette` for depths of 8 bits or fewer; `alpha` as for ReadPixel.
    RowReader(int bitsPerPixel, std::span<const std::uint32_t> palette, std::uint32_t alpha,
              std::uint32_t missing = 0);
    // `width` pixels into `out`. Below 16 bits the result is at least Lut().count exactly
    // when the row names an index the palette lacks (it is the largest index used, or any
    // index where every index has an entry); 0 above 8 bits. A depth not listed above
    // reads nothing.
    unsigned operator()(const std::uint8_t* src, int width, std::uint32_t* out) const;
    const PaletteLut& Lut() const { return lut_; }

private:
    int bitsPerPixel_;
    std::uint32_t alpha_;
    PaletteLut lut_;
    bool pairs_ = false;                    // 4 bits with all 16 entries: a byte at a time
    std::array<std::uint64_t, 256> pair_{};  // both pixels of a byte, the high nibble's first
};

// The palette indices of a row of 1, 2, 4 or 8 bits, one a byte, into `out`; returns the
// largest index of the row (0 for another depth, which reads nothing).
unsigned ReadIndexRow(const std::uint8_t* src, int bitsPerPixel, int width, std::uint8_t* out);

// `width` pixels as 24-bit B, G, R bytes, the same bytes as WritePixel gives; writes no
// byte past the row.
void WriteRgb24Row(const std::uint32_t* bgra, std::size_t width, std::uint8_t* out);

// Writes whole rows of one depth from bgra8888 words; the palette must outlive it.
class RowWriter {
public:
    RowWriter(int bitsPerPixel, std::span<const std::uint32_t> palette)
        : bitsPerPixel_(bitsPerPixel), nearest_(palette) {}
    void operator()(const std::uint32_t* bgra, int width, std::uint8_t* out);

private:
    int bitsPerPixel_;
    PaletteIndex nearest_;
};

}  // namespace platform::pixel
