/*
 * Checks the pixel arithmetic: conversion between 15-bit and 32-bit colours, reduction to the
 * colours of a given depth, blending, and COLORREF byte order. Small ranges such as the 32768
 * values of 15 bits are walked in full, while the blends are held to written-out results.
 */
#include "platform/pixel.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::pixel;

TEST(Rgb555, EveryValueRoundTrips) {
    for (std::uint32_t v = 0; v < 0x8000; ++v)
        ASSERT_EQ(rgb555_from_bgra8888(bgra8888_from_rgb555(std::uint16_t(v))), v) << v;
}

TEST(Rgb555, EveryChannelLevelKeepsItsTopFiveBits) {
    for (std::uint32_t c = 0; c < 256; ++c) {
        std::uint32_t q = Quantise(16, {}, c << 8);  // the green channel
        std::uint32_t top = c >> 3;
        // Five bits widen to eight by repeating their top three. For c = 200, top is 25 and the
        // result is 200 | 6 = 206, which is within 8 of c.
        ASSERT_EQ(q, ((top << 3) | (top >> 2)) << 8) << c;
        ASSERT_LT(std::abs(int(q >> 8) - int(c)), 8) << c;
    }
    EXPECT_EQ(Quantise(16, {}, 0xFFFFFFFF), 0x00FFFFFFu) << "alpha dropped, 31 widens to 255";
}

TEST(Palettes, DefaultsHoldTheirOwnColours) {
    struct Case {
        int bpp;
        std::size_t size;
    } cases[] = {{1, 2}, {4, 16}, {8, 256}, {16, 0}, {24, 0}, {32, 0}};
    for (const Case& c : cases) {
        const auto& palette = DefaultPalette(c.bpp);
        ASSERT_EQ(palette.size(), c.size) << c.bpp;
        for (std::uint32_t colour : palette) EXPECT_EQ(Quantise(c.bpp, palette, colour), colour);
    }
    const auto& p8 = DefaultPalette(8);
    // The index is 16 + 180 + 12 + 1 = 209. Levels 5, 2 and 1 in steps of 0x33 give FF, 66 and 33.
    EXPECT_EQ(p8[16 + 36 * 5 + 6 * 2 + 1], 0xFF6633u) << "cube: red slowest, blue fastest";
    EXPECT_EQ(p8[255], 0xF0F0F0u) << "last grey";
    EXPECT_EQ(DefaultPalette(4)[7], 0xC0C0C0u);
}

TEST(Palettes, GreyLevelsToMonochromeSplitAtTheMiddle) {
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t grey = v * 0x010101u;
        EXPECT_EQ(Quantise(1, DefaultPalette(1), grey), v < 128 ? 0u : 0xFFFFFFu) << v;
    }
}

TEST(Blends, PerChannelRounding) {
    struct Case {
        const char* name;
        std::uint32_t a, b, half, quarter, over;
    } cases[] = {
        {"both odd rounds down", 0x00030303, 0x00010101, 0x00020202, 0x00020202, 0x00010101},
        {"extremes", 0x00FF00FF, 0x0000FF00, 0x007F7F7F, 0x00BF3FBF, 0x0000FF00},
        {"opaque source wins", 0xFF102030, 0x00FFFFFF, 0x7F878F97, 0xBF4B5763, 0xFF102030},
        {"half-transparent source", 0x80FF0000, 0x00000000, 0x407F0000, 0x60BF0000, 0x80800000},
    };
    for (const Case& c : cases) {
        // Fractions are dropped per channel: half of 0xFF and 0 is 0x7F. The quarter blend takes
        // three parts of a and one of b, so 0xFF over 0 gives 0xBF and 0 over 0xFF gives 0x3F.
        EXPECT_EQ(blend50_bgra8888(c.a, c.b), c.half) << c.name;
        EXPECT_EQ(blend25_bgra8888(c.a, c.b), c.quarter) << c.name;
        EXPECT_EQ(over_bgra8888(c.a, c.b), c.over) << c.name;
    }
}

TEST(Colorref, SwapsRedAndBlue) {
    // RGB(1, 2, 3) is the number 0x030201, with red in the lowest byte.
    EXPECT_EQ(bgra8888_from_colorref(RGB(1, 2, 3)), 0x010203u);
    EXPECT_EQ(colorref_from_bgra8888(0xFF010203u), RGB(1, 2, 3));
}
