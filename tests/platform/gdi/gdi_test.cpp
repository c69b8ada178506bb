/*
 * Checks the graphics calls through their results: what a context accepts and gives back on
 * selection, which bitmaps can be made, and which pixels come out of fills, blits and bit reads.
 * Tables of cases are run by a loop that builds fresh objects, makes the call and compares return
 * value and pixels. Expected pixels are bgra8888 numbers with red in bits 16 to 23, while a
 * COLORREF has red in its low byte, so the two forms of one colour differ. The screen depth and
 * the count of live objects are shared by the whole process, so tests restore the first and
 * compare the second with a starting value.
 */
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/screen.h>

#include "tests/platform/gdi/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

using gdi_test::Canvas;
using gdi_test::PixelsOf;
using platform::ObjectKind;

// SelectObject returns the object it displaces, or 0 when it refuses, so its results trace where
// the bitmap is at each step.
TEST(Selection, ABitmapLivesInOneContextAndCannotBeDeletedThere) {
    HBITMAP bitmap = platform::CreateBitmapFromBgra(2, 2, 24, nullptr);
    HDC first = CreateCompatibleDC(0);
    HDC second = CreateCompatibleDC(first);
    HGDIOBJ stock = SelectObject(first, bitmap);
    ASSERT_NE(stock, 0u);
    BITMAP record{};
    GetObjectA(stock, sizeof record, &record);
    // Folds width, height and depth into one number: 1 * 100 + 1 * 10 + 1 = 111.
    EXPECT_EQ(record.bmWidth * 100 + record.bmHeight * 10 + record.bmBitsPixel, 111)
        << "a new memory context holds a 1 x 1 monochrome bitmap";

    EXPECT_EQ(SelectObject(second, bitmap), 0u) << "selected elsewhere";
    // The bitmap displaces itself here, so the result is its own handle and not the 0 of a
    // refusal.
    EXPECT_EQ(SelectObject(first, bitmap), bitmap) << "selecting it again where it is";
    EXPECT_FALSE(DeleteObject(bitmap)) << "selected";
    EXPECT_EQ(platform::SelectedBitmap(first), bitmap);

    // Putting the stock bitmap back is what releases ours; until then the second context refuses
    // it.
    EXPECT_EQ(SelectObject(first, stock), bitmap);
    EXPECT_EQ(SelectObject(second, bitmap), stock) << "free again; the stock bitmap is shared";
    // The bitmap is still selected in this context. Deleting the context ends that selection,
    // which is why the DeleteObject below succeeds where the earlier one failed.
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP) << "DeleteDC leaves the bitmap";
    EXPECT_TRUE(DeleteObject(bitmap)) << "and unselects it";
    EXPECT_TRUE(DeleteObject(stock)) << "stock objects delete as a no-op";
    EXPECT_EQ(GetObjectType(stock), OBJ_BITMAP);
    DeleteDC(first);
}

// Brushes follow a looser rule than bitmaps: one may be deleted while selected, and the context
// must then stop naming the dead handle.
TEST(Selection, BrushesAndTheCurrentObject) {
    HDC dc = CreateCompatibleDC(0);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ stockBrush = GetCurrentObject(dc, OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(stockBrush), OBJ_BRUSH);
    EXPECT_EQ(SelectObject(dc, brush), stockBrush);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectA(brush, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(brush)) << "a selected brush may go";
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), stockBrush) << "the context falls back to the stock brush";
    // A context is not something that can be selected into a context, so there is no current
    // object of this kind.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_DC), 0u);
    DeleteDC(dc);
}

TEST(Contexts, KindsAndWhatTheyHold) {
    // Taken before anything is created, so the later checks hold whatever bitmaps are already
    // alive in the process.
    std::uint64_t bitmaps = platform::LiveObjects(ObjectKind::Bitmap);
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HDC surface = platform::CreateSurfaceDC(3, 2);
    EXPECT_EQ(CreateDCA("PRINTER", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(GetObjectType(screen), OBJ_DC);
    EXPECT_EQ(GetObjectType(memory), OBJ_MEMDC);
    EXPECT_EQ(GetObjectType(surface), OBJ_MEMDC);

    RECT r{0, 0, 10, 10};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    EXPECT_TRUE(FillRect(screen, &r, white)) << "screen drawing succeeds and is discarded";
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    HBITMAP b = platform::CreateBitmapFromBgra(1, 1, 24, nullptr);
    EXPECT_EQ(SelectObject(screen, b), 0u) << "the screen takes no bitmap";
    EXPECT_EQ(SelectObject(surface, b), 0u) << "a surface keeps its own";
    DeleteObject(b);

    HBITMAP own = platform::SelectedBitmap(surface);
    // The rectangle is 10 x 10 but the surface 3 x 2, so the fill is clipped: (2, 1) is the last
    // pixel inside and x = 3 the first outside.
    EXPECT_TRUE(FillRect(surface, &r, white));
    EXPECT_EQ(GetPixel(surface, 2, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(surface, 3, 1), CLR_INVALID);
    EXPECT_FALSE(DeleteObject(own));
    // The loose bitmap is already deleted and the memory context's stock bitmap does not raise the
    // count, so the one extra is the surface's own.
    EXPECT_EQ(platform::LiveObjects(ObjectKind::Bitmap), bitmaps + 1);
    EXPECT_TRUE(DeleteDC(surface));
    EXPECT_EQ(platform::LiveObjects(ObjectKind::Bitmap), bitmaps) << "a surface frees its bitmap";
    EXPECT_EQ(platform::SelectedBitmap(screen), 0u);
    DeleteObject(white);
    DeleteDC(memory);
    DeleteDC(screen);
}

TEST(Contexts, CompatibleBitmapsTakeTheContextsFormat) {
    const std::uint32_t palette[2] = {0x112233, 0x445566};
    HBITMAP twoColours = platform::CreateBitmapFromBgra(1, 1, 4, nullptr, palette, 2);
    HDC screen = CreateDCA("display", nullptr, nullptr, nullptr);
    HDC stockOnly = CreateCompatibleDC(0);
    HDC withFourBits = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(withFourBits, twoColours);
    struct Case {
        const char* name;
        HDC dc;
        // Set for every row but felt only by the screen: both memory rows run at 32 and still
        // expect 1 and 4, the depth of the bitmap they hold.
        int screenDepth;
        int depth;
    } cases[] = {
        {"screen at 32 bits", screen, 32, 32},
        {"screen at 16 bits", screen, 16, 16},
        {"memory with the stock bitmap: monochrome", stockOnly, 32, 1},
        {"memory with a 4-bit bitmap", withFourBits, 32, 4},
    };
    for (const Case& c : cases) {
        platform::screen::SetBitsPerPixel(c.screenDepth);
        HBITMAP made = CreateCompatibleBitmap(c.dc, 5, 3);
        // Reset comes before the ASSERT, which leaves the test on failure and would otherwise pass
        // the changed depth on to later tests.
        platform::screen::Reset();
        platform::BitmapPixels px;
        ASSERT_TRUE(platform::ReadBitmap(made, px)) << c.name;
        EXPECT_EQ(px.bitsPerPixel, c.depth) << c.name;
        EXPECT_EQ(px.width * 10 + px.height, 53) << c.name;
        DeleteObject(made);
    }
    HBITMAP same = CreateCompatibleBitmap(withFourBits, 1, 1);
    platform::BitmapPixels px;
    platform::ReadBitmap(same, px);
    EXPECT_EQ(px.palette, (std::vector<std::uint32_t>{0x112233, 0x445566})) << "palette kept";
    EXPECT_EQ(CreateCompatibleBitmap(screen, 0, 5), 0u);
    // Each side is acceptable to an int and so is the product, 268435456 pixels; the refusal comes
    // from a limit, not from overflow.
    EXPECT_EQ(CreateCompatibleBitmap(screen, 1 << 14, 1 << 14), 0u) << "beyond the size limit";
    DeleteObject(same);
    // The 4-bit bitmap has to leave its context first, since a selected bitmap cannot be deleted.
    SelectObject(withFourBits, old);
    DeleteObject(twoColours);
    DeleteDC(withFourBits);
    DeleteDC(stockOnly);
    DeleteDC(screen);
}

TEST(Bitmaps, GetObjectFillsTheTwentyFourByteRecord) {
    struct Case {
        int width, bpp;
        // For example, 17 pixels at 1 bit need 3 bytes and take 4, and 3 pixels at 24 bits need 9
        // and take 10.
        LONG widthBytes;  // rows padded to 16 bits
    } cases[] = {{17, 1, 4}, {5, 4, 4}, {3, 8, 4}, {3, 16, 6}, {3, 24, 10}, {3, 32, 12}, {4, 8, 4}};
    for (const Case& c : cases) {
        HBITMAP b = CreateBitmap(c.width, 2, 1, UINT(c.bpp), nullptr);
        BITMAP record;
        // Filled with a non-zero pattern so that the fields expected to be 0, bmType and bmBits,
        // pass only if the call wrote them.
        std::memset(&record, 0xAB, sizeof record);
        EXPECT_EQ(GetObjectA(b, 24, &record), 24);
        EXPECT_EQ(record.bmType, 0);
        EXPECT_EQ(record.bmWidth, c.width);
        EXPECT_EQ(record.bmHeight, 2);
        EXPECT_EQ(record.bmWidthBytes, c.widthBytes) << c.bpp << " bits";
        EXPECT_EQ(record.bmPlanes, 1);
        EXPECT_EQ(record.bmBitsPixel, c.bpp);
        EXPECT_EQ(record.bmBits, 0u);
        EXPECT_EQ(GetObjectA(b, 23, &record), 0) << "too small";
        EXPECT_EQ(GetObjectA(b, 0, nullptr), 24) << "the size needed";
        DeleteObject(b);
    }
}

TEST(Bitmaps, CreateBitmapReadsRowsPaddedToSixteenBits) {
    // Bits are read from the high end of each byte: 0xA0 is 101 and gives white, black, white. At
    // 4 bits 0x9C holds indices 9 and 12, red and blue. At 16 bits the bytes 0x00, 0x7C form
    // 0x7C00, the five red bits. At 24 bits the fourth byte of each row is padding, and at 32 bits
    // the top byte is kept.
    struct Case {
        int width, height, bpp;
        std::vector<std::uint8_t> bits;
        std::vector<std::uint32_t> pixels;
    } cases[] = {
        {3, 2, 1, {0xA0, 0, 0x40, 0}, {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0}},
        {3, 1, 4, {0x9C, 0xF0}, {0xFF0000, 0x0000FF, 0xFFFFFF}},
        {3, 1, 8, {17, 230, 255, 0}, {0x000033, 0xFFFFCC, 0xF0F0F0}},  // cube entries, last grey
        {2, 1, 16, {0x00, 0x7C, 0x1F, 0x00}, {0xFF0000, 0x0000FF}},
        {1, 2, 24, {1, 2, 3, 0, 4, 5, 6, 0}, {0x030201, 0x060504}},
        {1, 1, 32, {1, 2, 3, 4}, {0x04030201}},
    };
    for (const Case& c : cases) {
        HBITMAP b = CreateBitmap(c.width, c.height, 1, UINT(c.bpp), c.bits.data());
        EXPECT_EQ(PixelsOf(b), c.pixels) << c.bpp << " bits";
        // Four bytes longer than the bitmap's data, so the returned count must be the real size
        // and not the size asked for. The spare bytes are cut off before comparing; row padding is
        // compared too and must come back as 0.
        std::vector<std::uint8_t> back(c.bits.size() + 4, 0xEE);
        EXPECT_EQ(GetBitmapBits(b, LONG(back.size()), back.data()), LONG(c.bits.size()));
        back.resize(c.bits.size());
        EXPECT_EQ(back, c.bits) << "round trip at " << c.bpp << " bits";
        EXPECT_EQ(GetBitmapBits(b, 1, back.data()), 1) << "cb limits the copy";
        EXPECT_EQ(GetBitmapBits(b, 0, nullptr), LONG(c.bits.size()));
        DeleteObject(b);
    }
}

TEST(Bitmaps, CreateRefusesBadFormats) {
    // Each row breaks one rule. In the last, 65536 * 65536 is 2^32, which a 32-bit product would
    // wrap to 0, so the size check must not rely on one.
    struct Case {
        const char* name;
        int w, h;
        UINT planes, bpp;
    } cases[] = {{"two planes", 1, 1, 2, 8}, {"3 bits", 1, 1, 1, 3}, {"width 0", 0, 1, 1, 8},
                 {"negative height", 1, -1, 1, 8}, {"too many pixels", 65536, 65536, 1, 1}};
    for (const Case& c : cases) EXPECT_EQ(CreateBitmap(c.w, c.h, c.planes, c.bpp, nullptr), 0u) << c.name;
    // A 4-bit pixel can name 16 colours, so 17 entries are one too many.
    const std::uint32_t big[17] = {};
    EXPECT_EQ(platform::CreateBitmapFromBgra(1, 1, 4, nullptr, big, 17), 0u) << "palette too long";
    EXPECT_EQ(platform::CreateBitmapFromBgra(1, 1, 24, nullptr, big, 1), 0u) << "palette above 8 bits";
}

TEST(Pixels, GetAndSetPixel) {
    Canvas canvas(3, 2, 16, 0);
    // SetPixel returns the colour as stored, not as asked: in five bits 9 becomes level 1 and
    // reads back as 8, and 130 becomes level 16 and reads back as 132.
    EXPECT_EQ(SetPixel(canvas.dc, 1, 1, RGB(9, 130, 255)), RGB(8, 132, 255)) << "the 5-5-5 colour is stored";
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), RGB(8, 132, 255));
    // The first four points lie just past each edge. The last guards the order of work: with width
    // 3, y * 3 + x is 2^32, which wraps to 0 in 32 bits and would pass for the first pixel if the
    // index were formed before the range check.
    struct Outside {
        int x, y;
    } outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {1 << 30, 1 << 30}};
    for (const Outside& o : outside) {
        EXPECT_EQ(GetPixel(canvas.dc, o.x, o.y), CLR_INVALID) << o.x << "," << o.y;
        EXPECT_EQ(SetPixel(canvas.dc, o.x, o.y, 0), CLR_INVALID) << o.x << "," << o.y;
    }
}

TEST(Fill, BrushColoursAndClipping) {
    struct Case {
        const char* name;
        COLORREF brushColour;
        int bpp;
        RECT rect;
        // Red and blue change places between the two forms: the brush 0x02FF0000 has 0xFF in its
        // blue byte and gives the pixel 0x0000FF. In the 4-bit case blue 0x40 is equally far from
        // 0x00 and 0x80, so the row also pins which of 0x800000 and 0x800080 wins.
        std::vector<std::uint32_t> expected;  // 3 x 1, from black
    } cases[] = {
        {"solid", RGB(1, 2, 3), 24, {1, 0, 3, 1}, {0, 0x010203, 0x010203}},
        {"-1 fills white (the low 24 bits)", 0xFFFFFFFFu, 24, {0, 0, 3, 1}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"high byte ignored", 0x02FF0000u, 24, {0, 0, 1, 1}, {0x0000FF, 0, 0}},
        {"clipped on every side", RGB(255, 0, 0), 24, {-5, -5, 50, 50}, {0xFF0000, 0xFF0000, 0xFF0000}},
        {"empty and reversed rectangles draw nothing", RGB(255, 0, 0), 24, {2, 0, 1, 1}, {0, 0, 0}},
        {"nearest colour of a 4-bit bitmap", RGB(0x7F, 0, 0x40), 4, {0, 0, 1, 1}, {0x800000, 0, 0}},
    };
    for (const Case& c : cases) {
        Canvas canvas(3, 1, c.bpp, 0);
        HBRUSH brush = CreateSolidBrush(c.brushColour);
        // Success is expected even when clipping or an empty rectangle leaves nothing to paint.
        EXPECT_TRUE(FillRect(canvas.dc, &c.rect, brush)) << c.name;
        EXPECT_EQ(canvas.Pixels(), c.expected) << c.name;
        DeleteObject(brush);
    }
    Canvas canvas(1, 1, 24, 0);
    RECT r{0, 0, 1, 1};
    // Small numbers serve as brushes for system colours; the added 1 keeps colour 0 apart from a
    // null brush.
    EXPECT_TRUE(FillRect(canvas.dc, &r, HBRUSH(COLOR_BTNFACE + 1))) << "a system colour + 1";
    EXPECT_EQ(canvas.At(0, 0), 0xC0C0C0u);
    EXPECT_FALSE(FillRect(canvas.dc, nullptr, HBRUSH(COLOR_BTNFACE + 1)));
}

TEST(Blit, RasterOperations) {
    struct Case {
        const char* name;
        DWORD rop;
        BOOL ok;
        // The operands tell the operations apart: 0xF000F0 with 0x0F0FF0 gives 0x0000F0 by and,
        // 0xFF0FF0 by or, 0xFF0F00 by exclusive or. The unknown code must fail and leave the
        // destination as it was.
        std::uint32_t result;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, 1, 0x0F0FF0},      {"SRCAND", SRCAND, 1, 0x0000F0},
        {"SRCPAINT", SRCPAINT, 1, 0xFF0FF0},    {"SRCINVERT", SRCINVERT, 1, 0xFF0F00},
        {"BLACKNESS", BLACKNESS, 1, 0},         {"WHITENESS", WHITENESS, 1, 0xFFFFFF},
        {"unknown", 0x00BB0226, 0, 0xF000F0},
    };
    for (const Case& c : cases) {
        Canvas dst(1, 1, 24, 0xF000F0), src(1, 1, 24, 0x0F0FF0);
        EXPECT_EQ(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop), c.ok) << c.name;
        EXPECT_EQ(dst.At(0, 0), c.result) << c.name;
    }
}

TEST(Blit, ClipsToBothBitmapsAndHandlesOverlap) {
    Canvas src(3, 1, 24, 0);
    for (int x = 0; x < 3; ++x) SetPixel(src.dc, x, 0, RGB(BYTE(x + 1), 0, 0));  // 0x010000 ...
    {
        Canvas dst(4, 1, 24, 0x808080);
        // Clipping the destination on the left moves the source start too: destination 0 and 1
        // take source 1 and 2. Destination 2 would need source 3, which does not exist, so it
        // keeps its grey.
        EXPECT_TRUE(BitBlt(dst.dc, -1, 0, 10, 5, src.dc, 0, 0, SRCCOPY));
        EXPECT_EQ(dst.Pixels(), (std::vector<std::uint32_t>{0x020000, 0x030000, 0x808080, 0x808080}));
    }
    {
        Canvas dst(4, 1, 24, 0x808080);
        // Destination 2 pairs with source -1 and is left alone, 3 takes source 0, and 4 is past
        // the edge.
        EXPECT_TRUE(BitBlt(dst.dc, 2, 0, 3, 1, src.dc, -1, 0, SRCCOPY)) << "source starts left of the bitmap";
        EXPECT_EQ(dst.Pixels(), (std::vector<std::uint32_t>{0x808080, 0x808080, 0x808080, 0x010000}));
    }
    // Pixels 0 and 1 move to 1 and 2 within one bitmap. Copying in place from left to right would
    // read pixel 1 after overwriting it and leave 0x010000 in all three.
    EXPECT_TRUE(BitBlt(src.dc, 1, 0, 2, 1, src.dc, 0, 0, SRCCOPY)) << "overlapping copy";
    EXPECT_EQ(src.Pixels(), (std::vector<std::uint32_t>{0x010000, 0x010000, 0x020000}));

    Canvas alpha(1, 1, 32, 0x80FF0000), flat(1, 1, 24, 0), vga(1, 1, 4, 0);
    BitBlt(flat.dc, 0, 0, 1, 1, alpha.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(flat.At(0, 0), 0xFF0000u) << "24 bits drop alpha";
    SetPixel(alpha.dc, 0, 0, RGB(0x7F, 0, 0x40));
    BitBlt(vga.dc, 0, 0, 1, 1, alpha.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(vga.At(0, 0), 0x800000u) << "4 bits take the nearest colour";
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_FALSE(BitBlt(flat.dc, 0, 0, 1, 1, screen, 0, 0, SRCCOPY)) << "the screen has no pixels to give";
    EXPECT_TRUE(BitBlt(screen, 0, 0, 1, 1, flat.dc, 0, 0, SRCCOPY));
    DeleteDC(screen);
}

TEST(DibBits, ReadsRowsInTheAskedOrderAndDepth) {
    // 2 x 2, 24 bits: top row red, green; bottom row blue, white.
    const std::uint32_t px[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    HBITMAP b = platform::CreateBitmapFromBgra(2, 2, 24, px);
    HDC dc = CreateCompatibleDC(0);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With no buffer and a zero bit count the call describes the bitmap in the header and returns
    // its number of rows. Rows here are padded to 32 bits, unlike the 16 of CreateBitmap.
    EXPECT_EQ(GetDIBits(dc, b, 0, 0, nullptr, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    EXPECT_EQ(info.bmiHeader.biSizeImage, 16u) << "6 bytes a row, padded to 8";

    struct Case {
        const char* name;
        int bpp;
        // The sign gives the row order: positive stores the bottom row first, negative the top
        // row.
        LONG height;
        UINT start, lines;
        int result;
        std::vector<std::uint8_t> bits;
    } cases[] = {
        {"32 bits bottom-up", 32, 2, 0, 2, 2, {255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0}},
        {"32 bits top-down", 32, -2, 0, 2, 2, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}},
        {"24 bits, second line only", 24, 2, 1, 5, 1, {0, 0, 255, 0, 255, 0, 0, 0}},
        {"4 bits, VGA indices", 4, -2, 0, 2, 2, {0x9A, 0, 0, 0, 0xCF, 0, 0, 0}},
        {"16 bits", 16, -2, 0, 1, 1, {0x00, 0x7C, 0xE0, 0x03}},
        {"start past the end", 24, 2, 2, 1, 0, {}},
    };
    for (const Case& c : cases) {
        BITMAPINFO in{};
        in.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, c.height, 1, WORD(c.bpp), BI_RGB, 0, 0, 0, 0, 0};
        std::vector<std::uint8_t> out(32, 0xEE);
        EXPECT_EQ(GetDIBits(dc, b, c.start, c.lines, out.data(), &in, DIB_RGB_COLORS), c.result) << c.name;
        // Only the bytes a case lists are compared; for the start past the end that is none, and
        // the returned 0 is the whole check.
        out.resize(c.bits.size());
        EXPECT_EQ(out, c.bits) << c.name;
        if (c.bpp == 4) {
            // Index 9 is the red that the first half of 0x9A refers to, so the table must agree
            // with the bits.
            EXPECT_EQ(in.bmiColors[9].rgbRed, 255) << "the colour table is filled";
        }
    }
    // One header is broken in one way at a time: each step mends the previous fault before adding
    // the next, so every 0 has a single cause.
    BITMAPINFO bad{};
    bad.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_BITFIELDS, 0, 0, 0, 0, 0};
    std::uint8_t out[32];
    EXPECT_EQ(GetDIBits(dc, b, 0, 2, out, &bad, DIB_RGB_COLORS), 0) << "bit fields are not offered";
    bad.bmiHeader.biCompression = BI_RGB;
    EXPECT_EQ(GetDIBits(dc, b, 0, 2, out, &bad, DIB_PAL_COLORS), 0);
    bad.bmiHeader.biSize = 12;
    EXPECT_EQ(GetDIBits(dc, b, 0, 2, out, &bad, DIB_RGB_COLORS), 0) << "header too small";
    DeleteDC(dc);
    DeleteObject(b);
}
