/*
 * Checks how icons and cursors are built from bitmaps, taken apart again and drawn, mostly by
 * comparing whole pictures pixel by pixel. Pictures are written as rows of letters, which
 * `kColours` turns into pixels for the source bitmaps and the expected results alike. The drawing
 * tests put an icon on a fresh `Canvas` and compare its pixels with the letters. In a mask, K
 * marks pixels the icon covers and W those where the screen shows through. System colours are
 * shared state, so the test that changes one resets them before it ends.
 */
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/screen.h>

#include "tests/platform/gdi/fixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace platform;

using gdi_test::BitmapOf;
using gdi_test::Canvas;
using gdi_test::LetterPixels;
using gdi_test::PixelsOf;
using platform::ObjectKind;

namespace {

// F button face (the canvas), S button shadow, L the light 3-D colour; the rest plain colours.
const std::map<char, std::uint32_t> kColours = {
    {'F', 0xC0C0C0}, {'S', 0x808080}, {'L', 0xFFFFFF}, {'K', 0x000000}, {'W', 0xFFFFFF},
    {'R', 0xFF0000}, {'B', 0x0000FF}, {'Y', 0xFFFF00}, {'.', 0x404040},
};

// Builds the mask at 1 bit per pixel and the colour bitmap from the same letter table. Both
// bitmaps are deleted at once because the icon has its own copies; the caller owns the icon and
// must destroy it.
HICON MakeIcon(const std::vector<std::string>& colour, const std::vector<std::string>& mask,
               BOOL isIcon = 1, DWORD hotX = 0, DWORD hotY = 0) {
    HBITMAP c = BitmapOf(colour, kColours);
    HBITMAP m = BitmapOf(mask, kColours, 1);
    ICONINFO info{isIcon, hotX, hotY, m, c};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(c);
    DeleteObject(m);
    return icon;
}

}  // namespace

TEST(Icons, CreateCopiesAndGetIconInfoGivesNewBitmaps) {
    HBITMAP colour = BitmapOf({"RB", "YK"}, kColours);
    HBITMAP mask = BitmapOf({"KW", "KK"}, kColours, 1);
    ICONINFO in{0, 1, 1, mask, colour};
    HCURSOR cursor = CreateIconIndirect(&in);
    ASSERT_NE(cursor, 0u);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, colour);
    // Turns the red corner of the source green. The picture read back further down still has R
    // there, which shows that the cursor does not share the bitmap.
    SetPixel(dc, 0, 0, RGB(0, 255, 0));  // the cursor keeps its own copy
    SelectObject(dc, old);
    DeleteDC(dc);

    // Counted after the cursor was made, so the rise of 2 comes from GetIconInfo alone: a colour
    // bitmap and a mask, both of which the caller has to delete.
    std::uint64_t bitmaps = platform::LiveObjects(ObjectKind::Bitmap);
    ICONINFO out{};
    ASSERT_TRUE(GetIconInfo(cursor, &out));
    EXPECT_EQ(platform::LiveObjects(ObjectKind::Bitmap), bitmaps + 2);
    EXPECT_EQ(out.fIcon, 0);
    // Puts both coordinates into one number: a hot spot of (1, 1) gives 1 * 10 + 1 = 11.
    EXPECT_EQ(out.xHotspot * 10 + out.yHotspot, 11u);
    EXPECT_NE(out.hbmColor, colour);
    EXPECT_EQ(PixelsOf(out.hbmColor), LetterPixels({"RB", "YK"}, kColours));
    EXPECT_EQ(PixelsOf(out.hbmMask), LetterPixels({"KW", "KK"}, kColours));
    BITMAP record{};
    GetObjectA(out.hbmMask, sizeof record, &record);
    EXPECT_EQ(record.bmBitsPixel, 1);
    DeleteObject(out.hbmColor);
    DeleteObject(out.hbmMask);

    // The same input now makes an icon. Its centre is 2 / 2 = 1 on each axis, which gives 11
    // again. `out` can be reused because its earlier bitmaps have just been deleted.
    in.fIcon = 1;
    HICON icon = CreateIconIndirect(&in);
    GetIconInfo(icon, &out);
    EXPECT_EQ(out.fIcon, 1);
    EXPECT_EQ(out.xHotspot * 10 + out.yHotspot, 11u) << "an icon's hot spot is its centre";
    DeleteObject(out.hbmColor);
    DeleteObject(out.hbmMask);

    // A refused call must leave the object alive: the matching calls that follow have to succeed
    // on the very same handles.
    EXPECT_FALSE(DestroyIcon(cursor)) << "a cursor is no icon";
    EXPECT_FALSE(DestroyCursor(icon)) << "an icon is no cursor";
    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon)) << "twice";
    DeleteObject(colour);
    DeleteObject(mask);
}

TEST(Icons, CreateRefusesMismatchedBitmaps) {
    HBITMAP big = BitmapOf({"RR", "RR"}, kColours);
    HBITMAP narrow = BitmapOf({"K", "K"}, kColours, 1);
    HBITMAP oneRow = BitmapOf({"KK"}, kColours, 1);
    // The mask is 1 x 2 while the colour bitmap is 2 x 2. In the next case there is no colour
    // bitmap, so the mask has to hold two halves, and a single row cannot be split.
    ICONINFO maskTooSmall{1, 0, 0, narrow, big};
    ICONINFO monoOfOneRow{1, 0, 0, oneRow, 0};
    EXPECT_EQ(CreateIconIndirect(&maskTooSmall), 0u);
    EXPECT_EQ(CreateIconIndirect(&monoOfOneRow), 0u);
    EXPECT_EQ(CreateIconIndirect(nullptr), 0u);
    DeleteObject(big);
    DeleteObject(narrow);
    DeleteObject(oneRow);
}

TEST(Icons, DrawIconExAndsTheMaskAndXorsTheColour) {
    // Black + black mask: black. Red + black mask: red. Black + white mask: the screen.
    // Blue + white mask: the screen inverted in blue (0x404040 ^ 0x0000FF = 0x4040BF).
    HICON icon = MakeIcon({"KRKB"}, {"KKWW"});
    // A size of 0 means the icon's own, here 4 x 1. X is the same grey as '.', but marks where the
    // icon let the screen through. Squeezing to 2 columns takes source columns 0 and 2, hence K
    // and X. With the image alone, the colours replace the screen instead of being combined with
    // it.
    struct Case {
        const char* name;
        UINT flags;
        int cx, cy;
        std::vector<std::string> expected;
    } cases[] = {
        {"normal, own size", DI_NORMAL, 0, 0, {"KRXZ", "...."}},
        {"mask only", DI_MASK, 0, 0, {"KK..", "...."}},
        {"image only", DI_IMAGE, 0, 0, {"KRKB", "...."}},
        {"stretched to 4 x 2", DI_NORMAL, 4, 2, {"KRXZ", "KRXZ"}},
        {"squeezed to 2 x 1", DI_NORMAL, 2, 1, {"KX..", "...."}},
    };
    auto colours = kColours;
    colours['X'] = 0x404040;
    colours['Z'] = 0x4040BF;
    for (const Case& c : cases) {
        // Each case needs a new canvas, since the result depends on the pixels already there.
        Canvas canvas(4, 2, 32, 0x404040);
        EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, c.cx, c.cy, 0, 0, c.flags)) << c.name;
        EXPECT_EQ(canvas.Pixels(), LetterPixels(c.expected, colours)) << c.name;
    }
    Canvas canvas(4, 2, 32, 0x404040);
    EXPECT_FALSE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, 0, 0)) << "no flags";
    EXPECT_FALSE(DrawIconEx(canvas.dc, 0, 0, icon, -1, 0, 0, 0, DI_NORMAL));
    DestroyIcon(icon);
}

TEST(Icons, BlackAndWhiteIconsAndAlpha) {
    // Without a colour bitmap the mask is twice as high: AND mask on top, image below.
    HBITMAP mask = BitmapOf({"KW", "WK"}, kColours, 1);
    ICONINFO mono{1, 0, 0, mask, 0};
    HICON icon = CreateIconIndirect(&mono);
    int cx = 0, cy = 0;
    ASSERT_TRUE(platform::IconSize(icon, &cx, &cy));
    EXPECT_EQ(cx * 10 + cy, 21);
    Canvas canvas(2, 1, 32, 0x404040);
    DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, 0, DI_NORMAL);
    // The upper row KW is the AND mask and the lower row WK the image. Left: 0x404040 & 0 = 0, XOR
    // white gives 0xFFFFFF. Right: the screen is kept, and XOR black leaves 0x404040.
    EXPECT_EQ(canvas.Pixels(), (std::vector<std::uint32_t>{0xFFFFFF, 0x404040}));
    ICONINFO back{};
    GetIconInfo(icon, &back);
    EXPECT_EQ(back.hbmColor, 0u);
    EXPECT_EQ(PixelsOf(back.hbmMask), LetterPixels({"KW", "WK"}, kColours));
    DeleteObject(back.hbmMask);
    DestroyIcon(icon);
    DeleteObject(mask);

    // The first pixel is red with alpha 0x80, the second fully transparent. Over black, red
    // becomes 0xFF * 0x80 / 0xFF = 0x80. The mask is all K, so if it decided, the first pixel
    // would be full red.
    std::vector<std::uint32_t> px = {0x80FF0000, 0x00000000};
    HBITMAP colour = platform::CreateBitmapFromBgra(2, 1, 32, px.data());
    HBITMAP solid = BitmapOf({"KK"}, kColours, 1);
    ICONINFO info{1, 0, 0, solid, colour};
    HICON soft = CreateIconIndirect(&info);
    Canvas under(2, 1, 32, 0x000000);
    DrawIconEx(under.dc, 0, 0, soft, 0, 0, 0, 0, DI_NORMAL);
    EXPECT_EQ(under.Pixels(), (std::vector<std::uint32_t>{0x80800000, 0x00000000})) << "alpha, not the mask";
    DestroyIcon(soft);
    DeleteObject(colour);
    DeleteObject(solid);
}

TEST(DrawState, DisabledEmbossesTheShapeInLightThenShadow) {
    // The shape: opaque pixels that are not white - K, R, B and Y here; W and the masked
    // corner are not part of it.
    HICON icon = MakeIcon({"KWR", "BYK"}, {"KKK", "KKW"});
    // When disabled, the shape is drawn in light one pixel down and right, then in shadow at its
    // own place. Icon pixels (0, 0) and (1, 1) show the order: the light of the first and the
    // shadow of the second both land on canvas (2, 2), and the later shadow wins.
    struct Case {
        const char* name;
        UINT flags;
        BOOL ok;
        std::vector<std::string> expected;  // 5 x 4 canvas, icon at (1, 1)
    } cases[] = {
        {"disabled", DST_ICON | DSS_DISABLED, 1, {"FFFFF", "FSFSF", "FSSFL", "FFLLF"}},
        {"normal", DST_ICON | DSS_NORMAL, 1, {"FFFFF", "FKWRF", "FBYFF", "FFFFF"}},
        {"text is not drawn", DST_TEXT | DSS_DISABLED, 0, {"FFFFF", "FFFFF", "FFFFF", "FFFFF"}},
        {"mono state is not offered", DST_ICON | DSS_MONO, 0, {"FFFFF", "FFFFF", "FFFFF", "FFFFF"}},
    };
    for (const Case& c : cases) {
        Canvas canvas(5, 4, 32, 0xC0C0C0);
        EXPECT_EQ(DrawStateA(canvas.dc, 0, nullptr, LPARAM(icon), 0, 1, 1, 3, 2, c.flags), c.ok) << c.name;
        EXPECT_EQ(canvas.Pixels(), LetterPixels(c.expected, kColours)) << c.name;
    }
    Canvas canvas(5, 4, 32, 0xC0C0C0);
    EXPECT_FALSE(DrawStateA(canvas.dc, 0, nullptr, 0, 0, 1, 1, 3, 2, DST_ICON | DSS_DISABLED));
    EXPECT_EQ(canvas.Pixels(), LetterPixels({"FFFFF", "FFFFF", "FFFFF", "FFFFF"}, kColours)) << "icon 0 draws nothing";
    // The canvas is still blank, as the call with icon 0 drew nothing. At (-1, -1) only icon pixel
    // (1, 1) keeps its shadow, at (0, 0), while all four light pixels stay on the canvas.
    DrawStateA(canvas.dc, 0, nullptr, LPARAM(icon), 0, -1, -1, 0, 0, DST_ICON | DSS_DISABLED);
    EXPECT_EQ(canvas.Pixels(), LetterPixels({"SFLFF", "LLFFF", "FFFFF", "FFFFF"}, kColours)) << "clipped, own size";

    int elements[] = {COLOR_BTNSHADOW};
    COLORREF values[] = {RGB(255, 0, 0)};
    SetSysColors(1, elements, values);
    Canvas red(5, 4, 32, 0xC0C0C0);
    DrawStateA(red.dc, 0, nullptr, LPARAM(icon), 0, 1, 1, 0, 0, DST_ICON | DSS_DISABLED);
    // Reset before the check, so the red shadow does not reach later tests, which expect 0x808080
    // again. The pixel was drawn earlier and is not affected.
    platform::screen::Reset();
    EXPECT_EQ(red.At(1, 1), 0xFF0000u) << "the colours come from the table";
    DestroyIcon(icon);
}

TEST(DrawState, PositionsAndSizesAtTheEndsOfIntAreClipped) {
    // Far-off positions used to overflow while clipping; a huge size shows icon pixel (0, 0)
    // everywhere, black and so inside the shape.
    HICON icon = MakeIcon({"KWR", "BYK"}, {"KKK", "KKW"});
    const int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    const std::vector<std::string> untouched = {"FFFFF", "FFFFF", "FFFFF", "FFFFF"};
    // At `hi`, adding the icon's width or the light's offset of 1 would pass the end of int. At
    // the largest size each of the 3 source columns covers over 700 million pixels, so the canvas
    // sees only the first. When disabled, the shadow covers all of the light.
    struct Case {
        const char* name;
        int x, y, cx, cy;
        UINT state;
        std::vector<std::string> expected;
    } cases[] = {
        {"disabled far up left", lo, lo, 3, 2, DSS_DISABLED, untouched},
        {"disabled far down right", hi, hi, 3, 2, DSS_DISABLED, untouched},
        {"normal far left", lo, 0, 0, 0, DSS_NORMAL, untouched},
        {"normal far down right", hi, hi, 0, 0, DSS_NORMAL, untouched},
        {"normal, largest size", -1, -1, hi, hi, DSS_NORMAL, {"KKKKK", "KKKKK", "KKKKK", "KKKKK"}},
        {"disabled, largest size", -1, -1, hi, hi, DSS_DISABLED, {"SSSSS", "SSSSS", "SSSSS", "SSSSS"}},
    };
    for (const Case& c : cases) {
        Canvas canvas(5, 4, 32, 0xC0C0C0);
        // Drawing entirely outside the canvas still counts as success; only the unchanged pixels
        // show that everything was clipped.
        EXPECT_TRUE(DrawStateA(canvas.dc, 0, nullptr, LPARAM(icon), 0, c.x, c.y, c.cx, c.cy, DST_ICON | c.state))
            << c.name;
        EXPECT_EQ(canvas.Pixels(), LetterPixels(c.expected, kColours)) << c.name;
    }
    DestroyIcon(icon);
}
