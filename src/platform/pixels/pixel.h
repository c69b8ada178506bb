// Named pixel formats and the conversions between them, and the default palettes.
//
// Every bitmap keeps its pixels as bgra8888 words (0xAARRGGBB); a depth below 32 bits is
// kept by storing each pixel as the nearest colour that depth can hold, with alpha 0.
// Palette entries are 0x00RRGGBB, which is bgra8888 with alpha 0.
#pragma once

#include <corvane/platform/wintypes.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::pixel {

constexpr std::uint32_t kRgbMask = 0x00FFFFFFu;

// COLORREF is 0x00BBGGRR: red and blue change places.
constexpr std::uint32_t bgra8888_from_colorref(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF colorref_from_bgra8888(std::uint32_t p) {
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// Level v of a field of `max` levels (its mask's bits, shifted down) in 8 bits, rounded
// to nearest: the one widening rule, of 16-bit pixels wherever they are stored or read
// (bit-field files, 16-bit bitmaps and cells) and of 32-bit pixels with masks.
constexpr std::uint32_t WidenLevel(std::uint32_t v, std::uint32_t max) {
    return std::uint32_t((std::uint64_t(v) * 255 + max / 2) / max);
}

// 5-5-5: 0RRRRRGGGGGBBBBB. Storing keeps each channel's top 5 bits, which gives back the
// level of every widened one (level v widens to 8v plus at most 7).
constexpr std::uint16_t rgb555_from_bgra8888(std::uint32_t p) {
    return std::uint16_t((((p >> 19) & 31u) << 10) | (((p >> 11) & 31u) << 5) | ((p >> 3) & 31u));
}
constexpr std::uint32_t bgra8888_from_rgb555(std::uint16_t v) {
    return (WidenLevel((v >> 10) & 31u, 31) << 16) | (WidenLevel((v >> 5) & 31u, 31) << 8) | WidenLevel(v & 31u, 31);
}

// Stores a pixel as the little-endian bytes of a 24-bit (B, G, R) or a 16-bit 5-5-5 pixel.
inline void store_bgr888(std::uint8_t* at, std::uint32_t p) {
    at[0] = std::uint8_t(p);
    at[1] = std::uint8_t(p >> 8);
    at[2] = std::uint8_t(p >> 16);
}
inline void store_rgb555(std::uint8_t* at, std::uint32_t p) {
    const std::uint16_t v = rgb555_from_bgra8888(p);
    at[0] = std::uint8_t(v);
    at[1] = std::uint8_t(v >> 8);
}

// Per channel floor((a + b) / 2), alpha included.
constexpr std::uint32_t blend50_bgra8888(std::uint32_t a, std::uint32_t b) {
    return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1);
}
// Per channel floor((3a + b) / 4): a quarter of the way from a towards b, alpha included.
std::uint32_t blend25_bgra8888(std::uint32_t a, std::uint32_t b);
// Straight (not premultiplied) source over destination, rounded to nearest.
std::uint32_t over_bgra8888(std::uint32_t src, std::uint32_t dst);

// 1 bit: black, white. 4 bits: the 16 standard VGA colours. 8 bits: those 16, then the
// 6 x 6 x 6 cube of levels 0, 51, 102, 153, 204, 255 (red slowest, blue fastest), then 24
// greys 10, 20, ..., 240 (level (i + 1) * 10 for i = 0 .. 23). Empty above 8 bits.
const std::vector<std::uint32_t>& DefaultPalette(int bitsPerPixel);

// Which alpha levels a picture's pixels use. The scan stops once the answer to both
// questions below cannot change.
struct AlphaLevels {
    bool clear = false;    // some alpha 0
    bool full = false;     // some alpha 255
    bool partial = false;  // some alpha in between
    // The picture carries an alpha channel: some alpha is not 0, the alpha that pixels of
    // a source without one carry. An alpha of 255 everywhere is an opaque channel, kept.
    bool Any() const { return full || partial; }
    // The alpha tells pixels apart: not one level everywhere, so it can stand for a mask.
    bool Varies() const { return partial || (clear && full); }
};
AlphaLevels AlphaLevelsOf(const std::uint32_t* bgra, std::size_t n);

bool IsValidDepth(int bitsPerPixel);  // 1, 4, 8, 16, 24, 32

// The nearest colour a bitmap of this depth and palette holds (alpha 0 below 32 bits); the
// nearest palette entry is found as palette_index.h says.
std::uint32_t Quantise(int bitsPerPixel, const std::vector<std::uint32_t>& palette,
                       std::uint32_t bgra);

}  // namespace platform::pixel
