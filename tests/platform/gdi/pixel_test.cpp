/*
 * Checks pixel conversion against fixed values and against plainer ways of getting the same
 * answer. The tests climb from single pixels (quantising to a depth, default palettes, blends,
 * COLORREF order) to whole rows, palette lookup, clipping, scaling and alpha scans. Quantise is
 * the reference for the row code: what RowWriter stores and RowReader reads back must equal the
 * quantised input. Likewise NearestPaletteIndex is the reference for PaletteIndex, and a plain
 * division for NearestWalk.
 */
#include "platform/pixels/pixel.h"

#include "platform/pixels/palette_index.h"
#include "platform/pixels/pixel_geometry.h"
#include "platform/pixels/pixel_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

using namespace platform;

using namespace platform::pixel;

// With 15 bits in use, 0x8000 values are the whole range. Two five-bit levels that widened to the
// same byte could not both narrow back, so they would fail here.
TEST(Rgb555, EveryValueRoundTrips) {
    for (std::uint32_t v = 0; v < 0x8000; ++v)
        ASSERT_EQ(rgb555_from_bgra8888(bgra8888_from_rgb555(std::uint16_t(v))), v) << v;
}

TEST(Rgb555, EveryChannelLevelKeepsItsTopFiveBits) {
    for (std::uint32_t c = 0; c < 256; ++c) {
        std::uint32_t q = Quantise(16, {}, c << 8);  // the green channel
        std::uint32_t top = c >> 3;
        // The division comes before the shift, and the added 15 rounds to the nearest: c = 100
        // gives top 12, then (3060 + 15) / 31 = 99.
        ASSERT_EQ(q, (top * 255 + 15) / 31 << 8) << c;  // the nearest of 32 even levels
        // Dropping three bits costs at most 7: c = 7 has top 0 and reads back as 0.
        ASSERT_LT(std::abs(int(q >> 8) - int(c)), 8) << c;
    }
    EXPECT_EQ(Quantise(16, {}, 0xFFFFFFFF), 0x00FFFFFFu) << "alpha dropped, 31 widens to 255";
}

TEST(Palettes, DefaultsHoldTheirOwnColours) {
    struct Case {
        int bpp;
        // Depths of 16 bits and more have an empty palette, so the colour loop below does nothing
        // for them and only the size is checked.
        std::size_t size;
    } cases[] = {{1, 2}, {4, 16}, {8, 256}, {16, 0}, {24, 0}, {32, 0}};
    for (const Case& c : cases) {
        const auto& palette = DefaultPalette(c.bpp);
        ASSERT_EQ(palette.size(), c.size) << c.bpp;
        // Colours are compared, not indices, so a palette that repeated a colour would still pass.
        for (std::uint32_t colour : palette) EXPECT_EQ(Quantise(c.bpp, palette, colour), colour);
    }
    const auto& p8 = DefaultPalette(8);
    // This is index 209. After the first 16 entries, red level 5, green level 2 and blue level 1,
    // in steps of 0x33, give FF, 66 and 33.
    EXPECT_EQ(p8[16 + 36 * 5 + 6 * 2 + 1], 0xFF6633u) << "cube: red slowest, blue fastest";
    EXPECT_EQ(p8[255], 0xF0F0F0u) << "last grey";
    EXPECT_EQ(DefaultPalette(4)[7], 0xC0C0C0u);
}

TEST(Palettes, GreyLevelsToMonochromeSplitAtTheMiddle) {
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t grey = v * 0x010101u;
        // Grey 127 lies 127 from black and 128 from white, and 128 the other way round, so no grey
        // is a tie.
        EXPECT_EQ(Quantise(1, DefaultPalette(1), grey), v < 128 ? 0u : 0xFFFFFFu) << v;
    }
}

TEST(Blends, PerChannelRounding) {
    struct Case {
        const char* name;
        // half is (a + b) / 2 and quarter is (3a + b) / 4, rounded down byte by byte, alpha
        // included, with no carry into the next channel: 0x10 and 0xFF give 0x87 and 0x4B. over
        // weighs a by its own alpha: 0 yields b, 255 yields a, and 0x80 turns red 0xFF over black
        // into 0x80.
        std::uint32_t a, b, half, quarter, over;
    } cases[] = {
        {"both odd rounds down", 0x00030303, 0x00010101, 0x00020202, 0x00020202, 0x00010101},
        {"extremes", 0x00FF00FF, 0x0000FF00, 0x007F7F7F, 0x00BF3FBF, 0x0000FF00},
        {"opaque source wins", 0xFF102030, 0x00FFFFFF, 0x7F878F97, 0xBF4B5763, 0xFF102030},
        {"half-transparent source", 0x80FF0000, 0x00000000, 0x407F0000, 0x60BF0000, 0x80800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend50_bgra8888(c.a, c.b), c.half) << c.name;
        EXPECT_EQ(blend25_bgra8888(c.a, c.b), c.quarter) << c.name;
        EXPECT_EQ(over_bgra8888(c.a, c.b), c.over) << c.name;
    }
}

TEST(Colorref, SwapsRedAndBlue) {
    // RGB(1, 2, 3) is 0x00030201, with red in the low byte where the BGRA word keeps blue. The way
    // back also drops the alpha byte.
    EXPECT_EQ(bgra8888_from_colorref(RGB(1, 2, 3)), 0x010203u);
    EXPECT_EQ(colorref_from_bgra8888(0xFF010203u), RGB(1, 2, 3));
}

// ---- the pixel layer: rows, palette lookup, clipping, scaling ----------------------------

namespace {

// A row of pixels that exercises every channel and, below 16 bits, every palette entry.
std::vector<std::uint32_t> MixedRow(int width) {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    std::uint32_t v = 0x12345678u;
    // Unsigned arithmetic wraps modulo 2^32, so the row is the same on each run and a failure can
    // be repeated. The high byte varies too, which feeds non-zero alpha to the code under test.
    for (auto& px : row) px = v = v * 1664525u + 1013904223u;
    return row;
}

}  // namespace

TEST(PixelRows, EachDepthReadsBackWhatItStoredAtEveryWidthAndWritesNoFurther) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        const auto& palette = DefaultPalette(bpp);
        for (int width = 1; width <= 21; ++width) {
            const std::vector<std::uint32_t> in = MixedRow(width);
            // The marker fill reveals stray writes, and the 16 extra bytes keep a short overrun
            // inside the vector, where the loop below can see it.
            std::vector<std::uint8_t> bytes(RowBytes(width, bpp, 4) + 16, 0xA5);
            RowWriter write(bpp, palette);
            write(in.data(), width, bytes.data());
            // Rounded up to whole bytes: 21 pixels of 1 bit need (21 + 7) / 8 = 3, so the fourth,
            // padding byte must keep its marker. Spare bits inside the last used byte are not
            // checked.
            const std::size_t used = (std::size_t(width) * std::size_t(bpp) + 7) / 8;
            for (std::size_t i = used; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], 0xA5) << bpp << " bits, width " << width << ": a byte past the row was written";
            std::vector<std::uint32_t> out(static_cast<std::size_t>(width));
            const RowReader read(bpp, palette, 0);
            read(bytes.data(), width, out.data());
            for (int x = 0; x < width; ++x) {
                // Storing can lose precision, so the result is held against the quantised input
                // and not the input itself.
                ASSERT_EQ(out[std::size_t(x)], Quantise(bpp, palette, in[std::size_t(x)]))
                    << bpp << " bits, width " << width << ", pixel " << x;
                // The single-pixel path borrows the reader's lookup table and must agree with the
                // row path.
                ASSERT_EQ(ReadPixel(bytes.data(), std::size_t(x), bpp, read.Lut(), 0), out[std::size_t(x)]);
            }
        }
    }
}

TEST(PixelRows, ReaderAddsAlphaAndReportsIndicesThePaletteLacks) {
    const std::vector<std::uint32_t> three = {0x000000, 0x00FF00, 0x0000FF};
    const std::uint8_t twoBits[] = {0b00011011};  // indices 0, 1, 2, 3
    std::uint32_t out[4];
    const RowReader read(2, three, 0xFF000000u, 0x00123456u);
    // The reader returns the largest index it met. A caller detects a missing entry by comparing
    // that with the palette size; the three-pixel read below stops before index 3 and so stays
    // under it.
    EXPECT_EQ(read(twoBits, 4, out), 3u) << "index 3 is past the three entries";
    EXPECT_EQ(out[1], 0xFF00FF00u);
    // The substitute is returned as given, without the alpha that found entries receive.
    EXPECT_EQ(out[3], 0x00123456u) << "a missing entry reads as asked";
    EXPECT_LT(read(twoBits, 3, out), 3u);

    const std::uint8_t bgr[] = {1, 2, 3};
    const RowReader read24(24, {}, 0xFF000000u);
    read24(bgr, 1, out);
    EXPECT_EQ(out[0], 0xFF030201u);
}

// The 8-bit reader looks up only the entries up to a row's largest index (its vector form
// takes the table 32 entries at a time): rows whose largest index ends or starts each such
// range, at widths around its step of sixteen, through a full palette and a short one whose
// missing entries read as asked.
TEST(PixelRows, EightBitRowsLookUpEveryIndexWhateverTheLargest) {
    std::vector<std::uint32_t> full(256);
    // The multiplier is odd, so the entries differ even in their low 24 bits and a lookup that
    // lands on the wrong entry cannot pass by chance.
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = std::uint32_t(i * 0x010307u) ^ 0x5A00A5u;
    // Entries end at index 99, so rows with a largest index of 127, 128 or 255 reach the
    // substitute colour.
    const std::vector<std::uint32_t> shortPalette(full.begin(), full.begin() + 100);
    const std::vector<std::uint32_t>* palettes[] = {&full, &shortPalette};
    for (const std::vector<std::uint32_t>* palette : palettes) {
        const RowReader read(8, *palette, 0xFF000000u, 0x00123456u);
        for (unsigned largest : {0u, 31u, 32u, 63u, 64u, 127u, 128u, 255u})
            for (int width : {1, 15, 16, 17, 40, 100}) {
                std::vector<std::uint8_t> row(std::size_t(width) + 16);
                // The remainder keeps indices at or below largest, and the next line plants
                // largest itself. Without it a short row could miss it: width 1 with largest 31
                // would hold only 11.
                for (int x = 0; x < width; ++x) row[std::size_t(x)] = std::uint8_t((x * 37 + 11) % (largest + 1));
                row[std::size_t(width / 2)] = std::uint8_t(largest);
                std::vector<std::uint32_t> out(static_cast<std::size_t>(width));
                ASSERT_EQ(read(row.data(), width, out.data()), largest) << "width " << width;
                for (int x = 0; x < width; ++x) {
                    const unsigned idx = row[std::size_t(x)];
                    const std::uint32_t expected = idx < palette->size() ? 0xFF000000u | (*palette)[idx] : 0x00123456u;
                    ASSERT_EQ(out[std::size_t(x)], expected)
                        << palette->size() << " entries, largest " << largest << ", width " << width << ", pixel " << x;
                }
            }
    }
}

TEST(PaletteLookup, CachedAnswersAreTheSearchsAndTheFirstNearestEntryWins) {
    std::vector<std::uint32_t> palette = DefaultPalette(8);
    palette[200] = palette[20];  // a repeated colour: the earlier entry is the answer
    PaletteIndex nearest(palette);
    std::vector<std::uint32_t> colours = MixedRow(4000);
    colours.insert(colours.end(), colours.begin(), colours.begin() + 1000);  // seen again
    colours.push_back(palette[20]);
    // The first 1000 colours come round twice, so both a first answer and a repeated one are held
    // against the plain search.
    for (std::uint32_t c : colours)
        ASSERT_EQ(int(nearest(c)), NearestPaletteIndex(palette.data(), palette.size(), c)) << std::hex << c;
    EXPECT_EQ(nearest(palette[200] | 0xFF000000u), 20u) << "alpha is not compared";

    Quantiser quantise(8, palette);
    for (std::uint32_t c : colours) ASSERT_EQ(quantise(c), Quantise(8, palette, c)) << std::hex << c;
}

TEST(PixelGeometry, ClipMovesBothOriginsAndRefusesWhatFallsOutside) {
    struct Case {
        const char* name;
        // The fields are the destination origin, the source origin and the shared size. Clipping
        // one origin moves the other equally and shrinks the size: dx = -2 with cx = 5 becomes dx
        // = 0, sx = 2, cx = 3.
        Span in;
        std::int64_t dw, dh, sw, sh;
        bool kept;
        Span out;
    } cases[] = {
        {"inside", {2, 3, 1, 1, 4, 4}, 10, 10, 8, 8, true, {2, 3, 1, 1, 4, 4}},
        {"off the destination's top left", {-2, -3, 0, 0, 5, 5}, 10, 10, 5, 5, true, {0, 0, 2, 3, 3, 2}},
        {"past the destination's bottom right", {8, 9, 0, 0, 5, 5}, 10, 10, 5, 5, true, {8, 9, 0, 0, 2, 1}},
        {"source starts before its picture", {0, 0, -1, -2, 4, 4}, 10, 10, 8, 8, true, {1, 2, 0, 0, 3, 2}},
        {"source ends past its picture", {0, 0, 6, 6, 4, 4}, 10, 10, 8, 8, true, {0, 0, 6, 6, 2, 2}},
        {"left of the destination", {-5, 0, 0, 0, 5, 5}, 10, 10, 5, 5, false, {}},
        {"empty", {1, 1, 0, 0, 0, 3}, 10, 10, 5, 5, false, {}},
        {"int extremes", {INT32_MIN, INT32_MIN, 0, 0, INT32_MAX, INT32_MAX}, 10, 10, INT32_MAX, INT32_MAX, false, {}},
        {"int extremes reaching in", {-5, -5, 0, 0, INT32_MAX, INT32_MAX}, 10, 10, INT32_MAX, INT32_MAX, true, {0, 0, 5, 5, 10, 10}},
    };
    for (const Case& c : cases) {
        Span s = c.in;
        ASSERT_EQ(ClipSpan(s, c.dw, c.dh, c.sw, c.sh), c.kept) << c.name;
        // What a refused span holds is left open; only the false result counts.
        if (!c.kept) continue;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((std::array{s.dx, s.dy, s.sx, s.sy, s.cx, s.cy}),
                  (std::array{c.out.dx, c.out.dy, c.out.sx, c.out.sy, c.out.cx, c.out.cy})) << c.name;
    }
}

TEST(PixelGeometry, NearestWalkIsTheFlooredDivision) {
    struct Case {
        std::int64_t first, from, to;
    } cases[] = {{0, 32, 16}, {0, 16, 48}, {3, 7, 5}, {5, 5, 7}, {0, 1, 1000}, {2, 1000, 3}};
    for (const Case& c : cases) {
        // The walk may start away from zero: 3, 7, 5 begins with 21 / 5 = 4, then 28 / 5 = 5.
        // Fifty steps in a row would expose a remainder that drifts.
        NearestWalk walk(c.first, c.from, c.to);
        for (std::int64_t i = c.first; i < c.first + 50; ++i)
            ASSERT_EQ(walk.Next(), std::size_t(i * c.from / c.to)) << c.from << " -> " << c.to << " at " << i;
    }
    std::vector<std::size_t> seen;
    // Scales 3 by 2 pixels to 2 by 3 and expects the targets in order. Target rows 0, 1, 2 take
    // source rows 0, 0, 1, and columns 0, 1 take 0, 1, so the last row reads 1 * 3 + 0 and 1 * 3 +
    // 1.
    ScaleNearest(3, 2, 2, 3, [&](std::size_t s, std::size_t t) {
        EXPECT_EQ(t, seen.size());
        seen.push_back(s);
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 0, 1, 3, 4}));
}

// Files and icons ask whether a picture has an alpha channel at all; image lists whether
// its alpha can stand for a mask. An alpha of 255 everywhere answers the two differently.
TEST(AlphaLevels, AnyAlphaAndVaryingAlphaAreTwoQuestionsOfOneScan) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> bgra;
        // One non-zero alpha sets any. varies needs a mix of levels or a partial one, so 0x80
        // throughout counts while 0 or 255 throughout does not.
        bool any, varies;
    } cases[] = {
        {"no pixels", {}, false, false},
        {"alpha 0 everywhere", {0x00FFFFFF, 0x00000000}, false, false},
        {"alpha 255 everywhere", {0xFF000000, 0xFFFFFFFF}, true, false},
        {"0 and 255", {0xFF000000, 0x00000000, 0xFF000000}, true, true},
        {"one partial level", {0x80000000, 0x80000000}, true, true},
        {"partial among zeros", {0x00000000, 0x00000000, 0x01000000}, true, true},
    };
    for (const Case& c : cases) {
        const AlphaLevels levels = AlphaLevelsOf(c.bgra.data(), c.bgra.size());
        EXPECT_EQ(levels.Any(), c.any) << c.name;
        EXPECT_EQ(levels.Varies(), c.varies) << c.name;
    }
}
