// The facts about the committed pictures that the tester and its tests rely on, read from
// the raw bytes, and the compiled-in copies that the program registers.
#include <corvane/platform/app.h>
#include "resources/tester_resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadResource(const std::string& name) {
    // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
    // can't be opened gives an empty vector, which the size checks or the bounds-checked reads
    // then turn into a test failure.
    std::ifstream in(std::string(CRVN_RESOURCES_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The low byte comes first: 0x80 0x02 reads as 0x0280, which is 640. at() throws on an offset past
// the end, so a file that is too short fails the test instead of being read out of bounds.
std::uint32_t Le16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kCyan{0, 255, 255};

// An uncompressed bottom-up BMP file at 4, 8 or 24 bits per pixel.
struct Bmp {
    // The whole file is kept, so the offsets below count from its first byte: 14 bytes of file
    // header, then the 40-byte info header, whose width field is at 14 + 4 = 18.
    Bytes file;
    int width() const { return int(Le32(file, 18)); }
    int height() const { return int(Le32(file, 22)); }
    int bpp() const { return int(Le16(file, 28)); }
    std::uint32_t colours_used() const { return Le32(file, 46); }
    Rgb palette(int i) const {
        // The palette follows both headers, at 14 + 40 = 54. An entry has four bytes in the order
        // blue, green, red and an unused one, so the bytes are picked in reverse.
        const std::size_t at = 54 + 4 * std::size_t(i);
        return {file.at(at + 2), file.at(at + 1), file.at(at)};
    }
    Rgb pixel(int x, int y) const {
        // Rows are padded to a multiple of 4 bytes. 640 pixels at 4 bits are 2560 bits, and (2560
        // + 31) / 32 * 4 gives 320 bytes; at 24 bits the same width gives 1920.
        const std::size_t stride = (std::size_t(width()) * bpp() + 31) / 32 * 4;
        // The file stores the bottom row first, so y = 0, the top row, is the last one in the
        // file.
        const std::size_t row = Le32(file, 10) + stride * std::size_t(height() - 1 - y);
        if (bpp() == 24) {
            const std::size_t at = row + 3 * std::size_t(x);
            return {file.at(at + 2), file.at(at + 1), file.at(at)};
        }
        if (bpp() == 8) return palette(file.at(row + x));
        // At 4 bits a byte holds two pixels, with the left one in the high half: even x takes the
        // high four bits and odd x the low four.
        const int pair = file.at(row + x / 2);
        return palette(x % 2 ? pair & 0x0F : pair >> 4);
    }
    // Both columns are included. With cyan true it looks for a cyan pixel, with false for one that
    // is not cyan. A false result for the latter therefore means that the whole range is plain
    // cyan.
    bool any_pixel(int x0, int x1, bool cyan) const {
        for (int y = 0; y < height(); ++y)
            for (int x = x0; x <= x1; ++x)
                if ((pixel(x, y) == kCyan) == cyan) return true;
        return false;
    }
};

struct BmpCase {
    const char* file;
    int width, height, bpp;
    std::uint32_t colours_used, file_size;
};

// The sizes add up from headers, palette and padded rows: the 4-bit strip has 54 + 16 * 4 + 320 *
// 24 = 7798 bytes. The 24-bit strip has no palette, so its count of colours is 0.
TEST(ResourceBitmaps, HeadersDescribeUncompressedBottomUpStrips) {
    const BmpCase cases[] = {
        {"bitmap101.bmp", 640, 24, 24, 0, 54 + 1920 * 24},
        {"bitmap102.bmp", 640, 24, 4, 16, 54 + 64 + 320 * 24},
        {"256-1.bmp", 384, 24, 8, 256, 54 + 1024 + 384 * 24},
    };
    for (const BmpCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Bmp bmp{ReadResource(c.file)};
        // A wrong size ends the test here, before the unchecked indexing below could read past the
        // end of a short or empty file.
        ASSERT_EQ(bmp.file.size(), c.file_size);
        EXPECT_EQ(bmp.file[0], 'B');
        EXPECT_EQ(bmp.file[1], 'M');
        EXPECT_EQ(Le32(bmp.file, 2), c.file_size);             // bfSize
        EXPECT_EQ(Le32(bmp.file, 10), 54 + 4 * c.colours_used);  // bfOffBits
        EXPECT_EQ(Le32(bmp.file, 14), 40u);                    // BITMAPINFOHEADER
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);  // positive: bottom-up
        EXPECT_EQ(bmp.bpp(), c.bpp);
        EXPECT_EQ(Le32(bmp.file, 30), 0u);  // BI_RGB
        EXPECT_EQ(bmp.colours_used(), c.colours_used);
    }
}

TEST(ResourceBitmaps, SixteenColourStripUsesTheVgaPaletteWithCyanAt14) {
    const Rgb vga[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                         {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                         {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                         {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The whole order of entries matters, since a pixel of this strip is only an index into them.
    const Bmp bmp{ReadResource("bitmap102.bmp")};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bmp.palette(i), vga[i]) << "entry " << i;
    EXPECT_EQ(bmp.palette(14), kCyan);
}

// 24 pictures, a plain 25th cell, a 26th cell plain but for its left column, and 16
// columns beyond the last cell; both strips hold the same pixels.
TEST(ResourceBitmaps, ToolbarStripsHaveTheCellLayoutTheTesterCounts) {
    const Bmp strip24{ReadResource("bitmap101.bmp")};
    const Bmp strip4{ReadResource("bitmap102.bmp")};
    for (const Bmp* bmp : {&strip24, &strip4}) {
        SCOPED_TRACE(bmp->bpp());
        // Each of the 24 pictures must have at least one pixel that is not cyan, otherwise its
        // cell would be blank.
        for (int cell = 0; cell < 24; ++cell)
            EXPECT_TRUE(bmp->any_pixel(24 * cell, 24 * cell + 23, false)) << "cell " << cell;
        EXPECT_FALSE(bmp->any_pixel(576, 599, false)) << "cell 24 is plain";
        // Asking for a cyan pixel and expecting none means that the column is drawn over its full
        // height.
        EXPECT_FALSE(bmp->any_pixel(600, 600, true)) << "the left column of cell 25 is drawn";
        EXPECT_FALSE(bmp->any_pixel(601, 639, false)) << "the rest is plain";
    }
    // The assertion stops at the first difference, so two strips that disagree don't print up to
    // 15360 messages.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(strip24.pixel(x, y), strip4.pixel(x, y)) << x << "," << y;
}

TEST(ResourceBitmaps, SampleStripShowsTheThreeDimensionalGreys) {
    const Bmp bmp{ReadResource("256-1.bmp")};
    // The strip must divide into whole 24-pixel cells: 384 / 24 = 16.
    ASSERT_EQ(bmp.width() % 24, 0);
    // A grey has to occur in at least one pixel. These are the three greys, 0x80, 0xC0 and 0xDF,
    // that the window's load replaces with the desktop's 3-D colours.
    for (Rgb grey : {Rgb{128, 128, 128}, Rgb{192, 192, 192}, Rgb{223, 223, 223}}) {
        SCOPED_TRACE(grey.r);
        bool used = false;
        for (int y = 0; y < bmp.height() && !used; ++y)
            for (int x = 0; x < bmp.width() && !used; ++x) used = bmp.pixel(x, y) == grey;
        EXPECT_TRUE(used);
    }
    EXPECT_TRUE(bmp.any_pixel(0, bmp.width() - 1, true)) << "cyan background";
}

TEST(ResourceIcon, IsOne32By32SixteenColourImageOf766Bytes) {
    const Bytes ico = ReadResource("corvane.ico");
    // The parts are the directory, its one entry, the info header, 16 palette entries of 4 bytes,
    // 32 * 32 pixels at 4 bits and a mask at 1 bit.
    ASSERT_EQ(ico.size(), 766u);  // 6 + 16 + 40 + 64 + 512 + 128
    EXPECT_EQ(Le16(ico, 0), 0u);
    EXPECT_EQ(Le16(ico, 2), 1u);  // icon
    EXPECT_EQ(Le16(ico, 4), 1u);  // one entry
    EXPECT_EQ(ico[6], 32);
    EXPECT_EQ(ico[7], 32);
    EXPECT_EQ(ico[8], 16);
    EXPECT_EQ(Le16(ico, 12), 4u);    // wBitCount
    // The image takes what is left after the directory and its entry: 766 - 22 = 744.
    EXPECT_EQ(Le32(ico, 14), 744u);  // dwBytesInRes
    EXPECT_EQ(Le32(ico, 18), 22u);   // dwImageOffset
    // The image's info header starts at 22 and its height field lies 8 bytes in. The value is
    // twice 32 because the two pictures are stacked.
    EXPECT_EQ(Le32(ico, 22 + 8), 64u);  // biHeight covers colour image and AND mask
}

TEST(ResourceLogo, IsAnEightySixBy24Gif89a) {
    const Bytes gif = ReadResource("logo.gif");
    // The signature and the screen descriptor take 6 + 7 = 13 bytes. This check must come first,
    // because the reads below rely on those bytes being there.
    ASSERT_GT(gif.size(), 13u);
    EXPECT_LE(gif.size(), 1536u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(Le16(gif, 6), 86u);
    EXPECT_EQ(Le16(gif, 8), 24u);
    EXPECT_EQ(gif.back(), 0x3B);  // trailer
}

// The compiled-in copies are the committed files; bitmaps without their file header.
TEST(TesterResources, RegisteredBytesAreTheCommittedFiles) {
    // The resources must be registered before they can be looked up under the program's instance.
    crvn::RegisterTesterResources();
    const HINSTANCE self = host::AppInstance();
    auto registered = [&](UINT type, UINT id) {
        const auto span = platform::FindResourceBytes(self, type, id);
        return Bytes(span.begin(), span.end());
    };
    const Bytes bmp101 = ReadResource("bitmap101.bmp");
    const Bytes bmp102 = ReadResource("bitmap102.bmp");
    // The first 14 bytes of the file are its file header, so the registered bitmap begins at the
    // info header.
    EXPECT_EQ(registered(platform::RT_BITMAP, 101), Bytes(bmp101.begin() + 14, bmp101.end()));
    EXPECT_EQ(registered(platform::RT_BITMAP, 102), Bytes(bmp102.begin() + 14, bmp102.end()));
    EXPECT_EQ(registered(platform::RT_GROUP_ICON, 1), ReadResource("corvane.ico"));
    const auto logo = crvn::TesterLogoGif();
    EXPECT_EQ(Bytes(logo.begin(), logo.end()), ReadResource("logo.gif"));
}

}  // namespace
