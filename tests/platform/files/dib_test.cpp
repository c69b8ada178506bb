// The DIB decoder on small hand-made fixtures: every depth and compression, row order,
// short palettes, and the malformed headers and bodies it must refuse. Also the encoder,
// through decode round trips.
#include "platform/imagefiles/bmp.h"
#include "platform/imagefiles/dib.h"
#include "platform/imagefiles/ico.h"

#include "tests/platform/files/file_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;

namespace platform {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlack = 0xFF000000;

// Palette entries are B, G, R, reserved.
Bytes& RedBluePalette(Bytes& b) { return b.raw({0, 0, 255, 0, 255, 0, 0, 0}); }

std::vector<std::uint8_t> Pal1(std::int32_t height) {
    Bytes b;
    InfoHeader(b, 2, height, 1, 0, 2);
    RedBluePalette(b);
    return b.raw({0x80, 0, 0, 0, 0x40, 0, 0, 0}).take();  // rows "10" then "01"
}

std::vector<std::uint8_t> Rle8(std::initializer_list<std::uint8_t> body, std::int32_t w,
                               std::int32_t h) {
    Bytes b;
    InfoHeader(b, w, h, 8, 1 /* BI_RLE8 */, 2);
    RedBluePalette(b);
    return b.raw(body).take();
}

struct ValidCase {
    const char* name;
    std::vector<std::uint8_t> dib;
    int width;
    int height;
    std::vector<std::uint32_t> pixels;  // top-down
};

std::vector<ValidCase> ValidCases() {
    std::vector<ValidCase> cases;
    cases.push_back({"1 bit, bottom-up", Pal1(2), 2, 2, {kRed, kBlue, kBlue, kRed}});
    cases.push_back({"1 bit, top-down", Pal1(-2), 2, 2, {kBlue, kRed, kRed, kBlue}});
    {
        Bytes b;
        InfoHeader(b, 4, 1, 2, 0, 4).raw({0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0});
        cases.push_back({"2 bits", b.raw({0x1B, 0, 0, 0}).take(), 4, 1, {kRed, kBlue, kGreen, kBlack}});
    }
    {
        Bytes b;
        RedBluePalette(InfoHeader(b, 3, 1, 4, 0, 2));
        cases.push_back({"4 bits, palette of 2", b.raw({0x01, 0x00, 0, 0}).take(), 3, 1, {kRed, kBlue, kRed}});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 8, 0, 1).raw({0, 255, 0, 0});
        cases.push_back({"8 bits, palette of 1", b.raw({0, 0, 0, 0}).take(), 1, 1, {kGreen}});
    }
    {
        Bytes b;
        InfoHeader(b, 2, 1, 16);
        cases.push_back({"16 bits 555", b.u16(0x7C00).u16(0x001F).take(), 2, 1, {kRed, kBlue}});
    }
    {
        Bytes b;
        InfoHeader(b, 2, 1, 16, 3 /* BI_BITFIELDS */).u32(0xF800).u32(0x07E0).u32(0x001F);
        cases.push_back({"16 bits 565 bit fields", b.u16(0x07E0).u16(0x0400).take(), 2, 1,
                         {kGreen, 0xFF008200}});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 24);
        cases.push_back({"24 bits", b.raw({1, 2, 3, 0}).take(), 1, 1, {0xFF030201}});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 32);
        cases.push_back({"32 bits keeps the fourth byte", b.raw({1, 2, 3, 4}).take(), 1, 1, {0x04030201}});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 32, 6 /* BI_ALPHABITFIELDS */)
            .u32(0xFF).u32(0xFF00).u32(0xFF0000).u32(0xFF000000);
        cases.push_back({"32 bits alpha bit fields, red in the low byte", b.raw({1, 2, 3, 4}).take(), 1, 1,
                         {0x04010203}});
    }
    {
        Bytes b;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
        b.u32(12).u16(1).u16(1).u16(1).u16(1).raw({0, 0, 255, 255, 0, 0});
        cases.push_back({"OS/2 core header", b.raw({0x80, 0, 0, 0}).take(), 1, 1, {kBlue}});
    }
    // RLE8: a run, end of line, an absolute run of 3 (padded to even), end of picture.
    cases.push_back({"RLE8 runs, absolute, unwritten pixels",
                     Rle8({2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 1}, 4, 2), 4, 2,
                     {kBlue, kRed, kBlue, kRed, kBlue, kBlue, kRed, kRed}});
    cases.push_back({"RLE8 delta", Rle8({0, 2, 1, 1, 1, 1, 0, 1}, 3, 2), 3, 2,
                     {kRed, kBlue, kRed, kRed, kRed, kRed}});
    cases.push_back({"RLE8 run past the right edge is clipped", Rle8({5, 1, 0, 1}, 2, 1), 2, 1,
                     {kBlue, kBlue}});
    {
        Bytes b;
        RedBluePalette(InfoHeader(b, 3, 1, 4, 2 /* BI_RLE4 */, 2));
        cases.push_back({"RLE4 alternating run", b.raw({3, 0x10, 0, 1}).take(), 3, 1, {kBlue, kRed, kBlue}});
    }
    return cases;
}

TEST(DibDecode, ValidFixtures) {
    for (const ValidCase& c : ValidCases()) {
        SCOPED_TRACE(c.name);
        const Result<DecodedImage> img = DecodeDib(c.dib, {});
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, c.width);
        EXPECT_EQ(img->height, c.height);
        EXPECT_EQ(Words(img->bgra), c.pixels);
    }
}

struct MalformedCase {
    const char* name;
    std::vector<std::uint8_t> dib;
};

std::vector<std::uint8_t> Rgb24(std::int32_t w, std::int32_t h, std::uint16_t bpp = 24,
                                std::uint32_t compression = 0) {
    Bytes b;
    InfoHeader(b, w, h, bpp, compression);
    return b.raw({1, 2, 3, 0}).take();
}

std::vector<MalformedCase> MalformedCases() {
    std::vector<MalformedCase> cases;
    auto patched = [](std::vector<std::uint8_t> d, std::size_t at, std::uint8_t v) {
        d[at] = v;
        return d;
    };
    cases.push_back({"empty", {}});
    std::vector<std::uint8_t> cut = Rgb24(1, 1);
    cut.resize(20);
    cases.push_back({"truncated header", cut});
    cases.push_back({"unknown header size 20", patched(Rgb24(1, 1), 0, 20)});
    cases.push_back({"two planes", patched(Rgb24(1, 1), 12, 2)});
    cases.push_back({"3 bits per pixel", Rgb24(1, 1, 3)});
    cases.push_back({"JPEG compression", Rgb24(1, 1, 24, 4)});
    cases.push_back({"RLE8 at 24 bits", Rgb24(1, 1, 24, 1)});
    cases.push_back({"bit fields at 24 bits", Rgb24(1, 1, 24, 3)});
    cases.push_back({"width 0", Rgb24(0, 1)});
    cases.push_back({"negative width", Rgb24(-1, 1)});
    cases.push_back({"height 0", Rgb24(1, 0)});
    cases.push_back({"side over the limit", Rgb24(40000, 1)});
    cases.push_back({"pixels over the limit", Rgb24(8193, 8193)});
    cases.push_back({"truncated rows", Rgb24(1, 2)});
    {
        Bytes b;
        InfoHeader(b, 2, 1, 8, 0, 1).raw({0, 0, 0, 0});
        cases.push_back({"index past the palette", b.raw({0, 1, 0, 0}).take()});
    }
    {
        Bytes b;
        RedBluePalette(InfoHeader(b, 3, 1, 4, 0, 2));
        cases.push_back({"4-bit index past a short palette", b.raw({0x10, 0x20, 0, 0}).take()});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 1, 0, 3);
        cases.push_back({"palette larger than 2^bpp", b.raw(std::vector<std::uint8_t>(16, 0)).take()});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 16, 3).u32(0x5).u32(0x7E0).u32(0xF800);
        cases.push_back({"mask with a gap", b.u16(0).u16(0).take()});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 16, 3).u32(0xFF).u32(0xF0).u32(0xF800);
        cases.push_back({"overlapping masks", b.u16(0).u16(0).take()});
    }
    {
        Bytes b;
        InfoHeader(b, 1, 1, 16, 3).u32(0x1F0000).u32(0x7E0).u32(0x1F);
        cases.push_back({"mask beyond 16 bits", b.u16(0).u16(0).take()});
    }
    cases.push_back({"RLE without an end mark", Rle8({2, 1}, 4, 2)});
    cases.push_back({"RLE absolute run cut short", Rle8({0, 4, 1}, 4, 2)});
    cases.push_back({"RLE delta cut short", Rle8({0, 2, 1}, 4, 2)});
    cases.push_back({"RLE index past the palette", Rle8({1, 7, 0, 1}, 4, 2)});
    cases.push_back({"top-down RLE", Rle8({0, 1}, 4, -2)});
    return cases;
}

TEST(DibDecode, MalformedFixturesFailWithAReason) {
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        const Result<DecodedImage> img = DecodeDib(c.dib, {});
        EXPECT_FALSE(img);
        EXPECT_NE(img.error(), nullptr);
    }
}

// The kind says what a caller can do about a failure; the reason says which rule broke.
TEST(DibDecode, FailuresHaveAKindAndAReason) {
    Bytes wide;
    InfoHeader(wide, 40000, 1, 24);
    Bytes compression7;
    InfoHeader(compression7, 1, 1, 8, 7);
    Bytes bitCount3;
    InfoHeader(bitCount3, 1, 1, 3);
    const std::vector<std::uint8_t> pal1 = Pal1(2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> dib;
        Failure kind;
        const char* why;
    } cases[] = {
        {"palette cut short", std::vector<std::uint8_t>(pal1.begin(), pal1.begin() + 44), Failure::Truncated, "truncated palette"},
        {"RLE without an end mark", Rle8({2, 1}, 4, 2), Failure::Truncated, "RLE data ends without an end mark"},
        {"bit count 3", bitCount3.take(), Failure::Invalid, "bad bit count"},
        {"RLE index past the palette", Rle8({1, 7, 0, 1}, 4, 2), Failure::Invalid, "palette index out of range:"},
        {"compression 7", compression7.take(), Failure::Unsupported, "unsupported compression"},
        {"40000 pixels wide", wide.take(), Failure::TooLarge, "image too large (at most 32768 a side and 67108864 pixels):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedImage> img = DecodeDib(c.dib, {});
        ASSERT_FALSE(img);
        EXPECT_EQ(img.kind(), c.kind);
        EXPECT_STREQ(img.error(), c.why);
    }
}

// A run reaching past the right edge is clipped in one step: the work of a decode is
// bounded by the picture's pixels and the file's bytes, however far the runs reach.
TEST(DibDecode, RleWorkIsBoundByThePictureAndTheData) {
    auto body = [](const std::vector<std::uint8_t>& command, int times, bool rle4) {
        Bytes b;
        InfoHeader(b, 24, 24, rle4 ? 4 : 8, rle4 ? 2 : 1, 2);
        RedBluePalette(b);
        for (int i = 0; i < times; ++i) b.raw(command);
        return b.raw({0, 1}).take();
    };
    std::vector<std::uint8_t> absolute = {0, 254};
    absolute.resize(2 + 254, 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> dib;
    } cases[] = {
        {"RLE8 runs of 255 past the edge", body({0xFF, 1}, 20000, false)},
        {"RLE4 runs of 255 past the edge", body({0xFF, 0x10}, 20000, true)},
        {"RLE8 absolute runs past the edge", body(absolute, 2000, false)},
        {"deltas along the row", body({0, 2, 255, 0}, 20000, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t work = 0;
        DibOptions options;
        options.work = &work;
        const Result<DecodedImage> img = DecodeDib(c.dib, options);
        EXPECT_TRUE(img || img.kind() == Failure::Truncated) << img.error();
        // Two walks (checking, then storing), each a step a command and a pixel.
        EXPECT_LE(work, 2 * (24u * 24u + c.dib.size()));
        EXPECT_GT(work, 0u);
    }
}

// Line ends, deltas within and across rows, absolute runs, runs past the edge and an end
// mark before the last row, in a small picture (decoded in one walk) and a large one
// (checked first, then stored): every pixel the commands leave out is palette entry 0.
TEST(DibDecode, RlePixelsLeftOutAreEntryZeroAtEverySize) {
    for (auto [w, h] : {std::pair{64, 30}, std::pair{1024, 300}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Bytes b;
        InfoHeader(b, w, h, 8, 1 /* BI_RLE8 */, 2);
        RedBluePalette(b);
        std::vector<std::uint32_t> expected(std::size_t(w) * h, kRed);  // top-down
        int x = 0, y = 0;  // y from the bottom, as the commands count
        const auto put = [&](int count, const std::vector<std::uint8_t>& indices) {
            for (int i = 0; i < count; ++i, ++x)
                if (x < w && y < h) expected[std::size_t(h - 1 - y) * w + x] = indices[i % indices.size()] ? kBlue : kRed;
        };
        const auto run = [&](int count) { b.raw({std::uint8_t(count), 1}); put(count, {1}); };
        const auto eol = [&] { b.raw({0, 0}); x = 0, ++y; };
        const auto delta = [&](int dx, int dy) { b.raw({0, 2, std::uint8_t(dx), std::uint8_t(dy)}); x += dx, y += dy; };
        while (y < h - 2) {
            switch (y % 3) {
            case 0:  // and a short run that ends at the right edge
                run(5);
                while (w - 3 - x > 255) delta(255, 0);
                delta(w - 3 - x, 0);
                run(3);
                eol();
                break;
            case 1: delta(3, 0); b.raw({0, 3, 1, 0, 1, 0}); put(3, {1, 0, 1}); run(255); eol(); break;
            default: run(2); delta(2, 1); run(4); eol(); break;
            }
        }
        run(1);
        const Result<DecodedImage> img = DecodeDib(b.raw({0, 1}).take(), {});
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(Words(img->bgra), expected);
    }
}

TEST(DibDecode, LargeRleHeaderIsBoundByTheSizeLimitNotTheData) {
    // A tiny body may still describe a big picture: the limit, not the body, bounds it.
    const Result<DecodedImage> img = DecodeDib(Rle8({0, 1}, 4096, 4096), {});
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->bgra.size(), 4096u * 4096u);
    EXPECT_EQ(img->bgra[0], kRed);
}

TEST(BmpFile, HonoursTheBitsOffsetAndIgnoresAWrongFileSize) {
    Bytes dib;
    InfoHeader(dib, 1, 1, 24);
    Bytes file;
    // bfSize is nonsense (writers get it wrong); bfOffBits leaves a 4-byte gap.
    file.raw({'B', 'M'}).u32(999999).u32(0).u32(14 + 40 + 4).raw(dib.take()).raw({9, 9, 9, 9}).raw({1, 2, 3, 0});
    const Result<DecodedImage> img = DecodeBmp(file.take());
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->bgra[0], 0xFF030201u);
}

TEST(BmpFile, RefusesABitsOffsetInsideTheHeaderOrPastTheEnd) {
    for (std::uint32_t off : {0u, 20u, 14u + 40u + 100u}) {
        SCOPED_TRACE(off);
        Bytes dib;
        InfoHeader(dib, 1, 1, 24).raw({1, 2, 3, 0});
        Bytes file;
        file.raw({'B', 'M'}).u32(0).u32(0).u32(off).raw(dib.take());
        EXPECT_FALSE(DecodeBmp(file.take()));
    }
}

TEST(BmpFile, EncodeRoundTripsEveryWrittenDepth) {
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    const std::vector<std::uint32_t> pixels = {kBlack, kRed, kGreen, kBlue, kRed, kBlack};
    for (int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        std::vector<std::uint32_t> want = pixels;
        if (bpp == 1)  // two colours: red, green and blue go to the nearest of black and red
            want = {kBlack, kRed, kBlack, kBlack, kRed, kBlack};
        const auto file = EncodeBmp(3, 2, pixels.data(), bpp, palette);
        const Result<DecodedImage> img = DecodeBmp(file);
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(Words(img->bgra), want);
    }
}

// 24-bit rows go four pixels a step while enough of the row remains: every width up to
// a few steps decodes every pixel, the last ones of a row included.
TEST(BmpFile, TwentyFourBitRowsOfEveryWidthDecode) {
    for (int w = 1; w <= 17; ++w) {
        SCOPED_TRACE(w);
        std::vector<std::uint32_t> px;
        for (int i = 0; i < w * 3; ++i) px.push_back(0xFF000000u | std::uint32_t(i + 1) * 0x030507u);
        const Result<DecodedImage> img = DecodeBmp(EncodeBmp(w, 3, px.data(), 24, {}));
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(Words(img->bgra), px);
    }
}

// Inputs that once crashed a fuzz target, replayed through the readers they reached.
TEST(FuzzRegressions, ReplayWithoutCrashing) {
    const std::filesystem::path root = CRVN_FUZZ_REGRESSIONS;
    if (!std::filesystem::exists(root)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        const auto bytes = ReadFileBytes(entry.path().string());
        (void)DecodeBmp(bytes);
        (void)DecodeBitmapResource(bytes);
        const Result<IconDirectory> dir = ParseIconDirectory(bytes);
        if (dir)
            for (const IconEntry& e : dir->entries) (void)DecodeIconEntry(e);
    }
}

}  // namespace
}  // namespace platform
