/*
 * Mixes packed pixels channel by channel, supplies the default palettes, scans alpha and reduces
 * colours to a depth. Quantise runs a full palette search on every call, while Quantiser caches
 * its searches and calls Quantise with an empty palette, so the two never loop. The only shared
 * state is the palettes, built once and handed out by reference.
 */
#include "platform/pixels/pixel.h"

#include "platform/pixels/palette_index.h"

namespace platform::pixel {

std::uint32_t blend25_bgra8888(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t ca = (a >> shift) & 0xFFu;
        std::uint32_t cb = (b >> shift) & 0xFFu;
        // The sum is at most 4 * 255, so no channel spills into the next; 200 and 100 give 700 >>
        // 2 = 175.
        out |= ((3 * ca + cb) >> 2) << shift;
    }
    return out;
}

std::uint32_t over_bgra8888(std::uint32_t src, std::uint32_t dst) {
    std::uint32_t sa = src >> 24;
    if (sa == 255) return src;
    if (sa == 0) return dst;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        std::uint32_t s = (src >> shift) & 0xFFu;
        std::uint32_t d = (dst >> shift) & 0xFFu;
        // Adding 127 rounds to nearest: s 200, sa 128, d 100 give 38427 / 255 = 150.
        out |= ((s * sa + d * (255 - sa) + 127) / 255) << shift;
    }
    std::uint32_t da = dst >> 24;
    std::uint32_t oa = sa + (da * (255 - sa) + 127) / 255;
    return out | (oa << 24);
}

namespace {

std::vector<std::uint32_t> MakePalette8() {
    std::vector<std::uint32_t> p = DefaultPalette(4);
    static const std::uint32_t levels[6] = {0, 51, 102, 153, 204, 255};
    for (std::uint32_t r : levels)
        for (std::uint32_t g : levels)
            for (std::uint32_t b : levels) p.push_back((r << 16) | (g << 8) | b);
    // The greys fill the table to 16 + 216 + 24 = 256 entries, one for every 8-bit index.
    for (std::uint32_t i = 0; i < 24; ++i) {
        std::uint32_t v = (i + 1) * 10;
        p.push_back((v << 16) | (v << 8) | v);
    }
    return p;
}

}  // namespace

// Made on first use and never destroyed: bitmaps may still be made while statics of
// other files are destroyed at exit.
const std::vector<std::uint32_t>& DefaultPalette(int bitsPerPixel) {
    using Palette = std::vector<std::uint32_t>;
    static const Palette& mono = *new Palette{0x000000, 0xFFFFFF};
    static const Palette& vga = *new Palette{
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    static const Palette& none = *new Palette;
    switch (bitsPerPixel) {
    case 1: return mono;
    case 4: return vga;
    case 8: {
        // MakePalette8 calls back into this function while p8 is being initialised; that works
        // because it asks for depth 4 and never reaches this declaration again.
        static const Palette& p8 = *new Palette(MakePalette8());
        return p8;
    }
    default: return none;
    }
}

AlphaLevels AlphaLevelsOf(const std::uint32_t* bgra, std::size_t n) {
    AlphaLevels levels;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = bgra[i] >> 24;
        if (a == 0) levels.clear = true;
        else if (a == 255) levels.full = true;
        else levels.partial = true;
        // One partial alpha settles both Any and Varies, so later flags may stay unset: alphas
        // 128, 0 leave clear false.
        if (levels.partial || (levels.clear && levels.full)) break;
    }
    return levels;
}

bool IsValidDepth(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

std::uint32_t Quantise(int bitsPerPixel, const std::vector<std::uint32_t>& palette,
                       std::uint32_t bgra) {
    switch (bitsPerPixel) {
    case 32: return bgra;
    case 24: return bgra & kRgbMask;
    // The round trip snaps each channel to one of 32 levels: 200 becomes level 25, which widens to
    // 206.
    case 16: return bgra8888_from_rgb555(rgb555_from_bgra8888(bgra));
    default:
        if (palette.empty()) return bgra & kRgbMask;
        return palette[std::size_t(NearestPaletteIndex(palette.data(), palette.size(), bgra))] &
               kRgbMask;
    }
}

}  // namespace platform::pixel
