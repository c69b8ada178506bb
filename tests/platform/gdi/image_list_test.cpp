/*
 * Exercises image lists from creation to destruction through the ImageList calls and judges them
 * mainly by the pixels they draw. Pictures are written as rows of letters, turned into bitmaps
 * through one colour table, added to a list, drawn on a canvas and read back as colour words to
 * compare with letters or literal values. Grey is the usual canvas colour, so a pixel a draw left
 * alone shows up as a dot. Lists and canvases are made afresh for nearly every table row, because
 * background colours and image positions persist in a list between calls. Bitmaps, icons and
 * cursors are plain handles that the tests must release themselves.
 */
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/screen.h>

#include "tests/platform/gdi/fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

using gdi_test::BitmapOf;
using gdi_test::Canvas;
using gdi_test::LetterPixels;
using gdi_test::PixelsOf;

namespace {

// A COLORREF keeps red in its low byte, so this is 0x00FFFF00, while the same cyan in the letter
// table and in bitmap words is 0x0000FFFF. Compare the two only through the API, not as numbers.
constexpr COLORREF kCyan = RGB(0, 255, 255);

// bgra8888 colours by letter. Lower-case letters and digits are the blends the draw tests
// expect: r g b half way to the highlight colour (0, 0, 128), x y z half way to white,
// 1 2 3 a quarter of the way to the highlight colour.
const std::map<char, std::uint32_t> kColours = {
    {'.', 0x808080}, {'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF}, {'C', 0x00FFFF},
    {'Y', 0xFFFF00}, {'K', 0x000000}, {'W', 0xFFFFFF}, {'r', 0x7F0040}, {'g', 0x007F40},
    {'b', 0x0000BF}, {'x', 0xFF7F7F}, {'y', 0x7FFF7F}, {'z', 0x7F7FFF}, {'1', 0xBF0020},
    {'2', 0x00BF20}, {'3', 0x0000DF},
};

// Owns one list for a scope. Copying is deleted because two owners would destroy the same handle
// twice.
struct List {
    HIMAGELIST handle;
    // Starts with room for 4 images and grows by 4, so a test that adds more than that also goes
    // through growth. The handle is not checked here; a refused size would surface in the first
    // call that uses it.
    explicit List(int cx, int cy, UINT flags = ILC_COLOR24 | ILC_MASK)
        : handle(ImageList_Create(cx, cy, flags, 4, 4)) {}
    ~List() { ImageList_Destroy(handle); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    // Returns the position of the first image added, or -1 when nothing was. One bitmap can add
    // several images, one for each whole cell of its width. The bitmap can be deleted straight
    // after the call because the list holds its own copy of the pixels.
    int AddMasked(const std::vector<std::string>& rows, COLORREF mask = kCyan, int bpp = 24) {
        HBITMAP b = BitmapOf(rows, kColours, bpp);
        int at = ImageList_AddMasked(handle, b, mask);
        DeleteObject(b);
        return at;
    }
    int Count() const { return ImageList_GetImageCount(handle); }
};

// Draws image i onto a grey canvas at (1, 1) and returns the canvas.
std::vector<std::uint32_t> DrawnOnGrey(std::function<void(HDC)> draw, int w, int h, int bpp = 32) {
    // Grey is the dot of the letter table, so expected pictures can write an untouched pixel as a
    // dot. The callback picks image, position and style, and may draw several images before the
    // pixels are read.
    Canvas canvas(w, h, bpp, 0x808080);
    draw(canvas.dc);
    return canvas.Pixels();
}

// The fixture of the draw tests: a 4 x 2 image, cyan transparent.
const std::vector<std::string> kImage = {"RCGB", "CBRC"};

}  // namespace

TEST(ImageListCreate, RefusesBadSizesDepthsAndCounts) {
    // The last two size limits interact: 4096 x 4096 is exactly 2^24 = 16777216 pixels and is
    // accepted, while 4097 x 4096 exceeds that by 4096 pixels although both sides are far below
    // 32767.
    struct Case {
        const char* name;
        int cx, cy;
        UINT flags;
        int initial, grow;
        bool made;
    } cases[] = {
        {"24 x 24, 24 bits, masked", 24, 24, ILC_COLOR24 | ILC_MASK, 4, 4, true},
        {"every depth flag: 4", 8, 8, ILC_COLOR4, 0, 0, true},
        {"8", 8, 8, ILC_COLOR8, 0, 0, true},
        {"16", 8, 8, ILC_COLOR16, 0, 0, true},
        {"32", 8, 8, ILC_COLOR32, 0, 0, true},
        {"default depth", 8, 8, ILC_COLOR, 0, 0, true},
        {"device depth", 8, 8, ILC_COLORDDB, 0, 0, true},
        {"largest cell: 2^24 pixels", 4096, 4096, ILC_COLOR24, 0, 0, true},
        {"width 0", 0, 24, ILC_COLOR24, 4, 4, false},
        {"height 0", 24, 0, ILC_COLOR24, 4, 4, false},
        {"negative width", -1, 24, ILC_COLOR24, 4, 4, false},
        {"width above 32767", 32768, 1, ILC_COLOR24, 4, 4, false},
        {"height above 32767", 1, 32768, ILC_COLOR24, 4, 4, false},
        {"cell above 2^24 pixels", 4097, 4096, ILC_COLOR24, 4, 4, false},
        {"unknown depth bits", 8, 8, 0x0002, 4, 4, false},
        {"depth 12", 8, 8, 0x000C, 4, 4, false},
        {"negative initial", 8, 8, ILC_COLOR24, -1, 4, false},
        {"negative grow", 8, 8, ILC_COLOR24, 4, -1, false},
    };
    for (const Case& c : cases) {
        HIMAGELIST l = ImageList_Create(c.cx, c.cy, c.flags, c.initial, c.grow);
        // A refusal is a null handle, so the size and count are looked at only when a list came
        // back. Rows with initial and grow of 0 must still give a usable, empty list.
        EXPECT_EQ(l != 0, c.made) << c.name;
        if (l) {
            int cx = 0, cy = 0;
            EXPECT_TRUE(ImageList_GetIconSize(l, &cx, &cy));
            EXPECT_EQ(cx, c.cx) << c.name;
            EXPECT_EQ(ImageList_GetImageCount(l), 0) << c.name;
        }
        ImageList_Destroy(l);
    }
}

namespace {

// The depth an image is stored at, read through the icon taken out of the list.
int StoredDepth(HIMAGELIST list, int index, std::uint32_t* firstPixel = nullptr) {
    // Goes through an icon because that exposes the stored colour bitmap itself; drawing would
    // convert the pixel to the canvas depth and hide the list's own.
    HICON icon = ImageList_GetIcon(list, index, ILD_NORMAL);
    ICONINFO info{};
    GetIconInfo(icon, &info);
    platform::BitmapPixels px;
    platform::ReadBitmap(info.hbmColor, px);
    if (firstPixel) *firstPixel = px.bgra.at(0);
    // GetIconInfo hands out new bitmaps that belong to the caller, so both are deleted in addition
    // to the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return px.bitsPerPixel;
}

}  // namespace

// The expected words follow from rounding each channel. In the 8-bit cube, with steps of 51, 127
// goes to 102 and 64 to 51. In 5-5-5, 127 * 31 / 255 is about 15.4, so 15, which widens back to
// 123. Among the 16 colours, 0x800000 and 0x800080 are equally near, each 1 off in red and 64 off
// in blue, hence the tie rule.
TEST(ImageListDepth, StoresTheNearestColourOfTheListsDepth) {
    // 0x7F0040 lies between palette colours and 5-5-5 steps.
    struct Case {
        UINT flags;
        int depth;
        std::uint32_t stored;
    } cases[] = {
        {ILC_COLOR4, 4, 0x800000},    // maroon: nearest of the 16 (ties go to the first)
        {ILC_COLOR8, 8, 0x660033},    // cube entry (102, 0, 51)
        {ILC_COLOR16, 16, 0x7B0042},  // 5-5-5: 15 -> 123, 8 -> 66
        {ILC_COLOR24, 24, 0x7F0040},
        {ILC_COLOR32, 32, 0x7F0040},  // no alpha in a 24-bit source: stored with alpha 0
    };
    for (const Case& c : cases) {
        List list(1, 1, c.flags | ILC_MASK);
        // CLR_NONE keeps the single pixel out of the mask, so what is read back is the converted
        // colour alone. The assertion stops the test here because the next call reads image 0.
        ASSERT_EQ(list.AddMasked({"r"}, CLR_NONE), 0);
        std::uint32_t stored = 0;
        EXPECT_EQ(StoredDepth(list.handle, 0, &stored), c.depth);
        EXPECT_EQ(stored, c.stored) << "depth " << c.depth;
    }
}

TEST(ImageListDepth, DefaultDepthIsTheScreensAtCreation) {
    struct Case {
        int screenDepth;
        int listDepth;
    } cases[] = {{32, 32}, {24, 24}, {16, 16}, {8, 8}, {4, 4}, {1, 4}};
    for (const Case& c : cases) {
        // The screen depth is a setting that outlasts this call, so it must be reset before the
        // next row or another test runs.
        platform::screen::SetBitsPerPixel(c.screenDepth);
        List list(1, 1, ILC_COLOR | ILC_MASK);
        List ddb(1, 1, ILC_COLORDDB);
        // The reset comes before the images are added on purpose: a list that looked up the depth
        // only when its first image arrived would then store at the reset depth and not at the one
        // in force when it was created. A 1-bit screen still gives 4-bit lists.
        platform::screen::Reset();
        list.AddMasked({"R"}, CLR_NONE);
        ddb.AddMasked({"R"}, CLR_NONE);
        EXPECT_EQ(StoredDepth(list.handle, 0), c.listDepth) << "screen " << c.screenDepth;
        EXPECT_EQ(StoredDepth(ddb.handle, 0), c.listDepth) << "screen " << c.screenDepth;
    }
}

TEST(ImageListAddMasked, CutsWholeCellsAndMasksTheCyanPixels) {
    List list(2, 2);
    HBITMAP strip = BitmapOf({"RCGBY", "CBRCY"}, kColours);  // two cells and a partial one
    // Taken before the first add, so that masking done in the caller's bitmap would show as a
    // difference. The second add relies on this too, as it cuts the same strip again.
    std::vector<std::uint32_t> before = PixelsOf(strip);
    EXPECT_EQ(ImageList_AddMasked(list.handle, strip, kCyan), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(PixelsOf(strip), before) << "the caller's bitmap is unchanged";
    EXPECT_EQ(ImageList_AddMasked(list.handle, strip, kCyan), 2) << "first new position";
    DeleteObject(strip);

    // The strip is 5 wide and a cell 2, so 5 / 2 = 2 cells are cut and the yellow column is
    // dropped. Cell 0 is RC over CB and draws as R. over .B with cyan clear. Cell 1 is GB over RC;
    // drawn as a mask it is black where opaque and white at its one cyan pixel, KK over KW.
    auto drawn = DrawnOnGrey([&](HDC dc) {
        ImageList_Draw(list.handle, 0, dc, 0, 0, ILD_TRANSPARENT);
        ImageList_Draw(list.handle, 1, dc, 2, 0, ILD_MASK);
    }, 4, 2);
    EXPECT_EQ(drawn, LetterPixels({"R.KK", ".BKW"}, kColours));
}

TEST(ImageListAddMasked, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> bitmap;
        COLORREF mask;
        int bpp;
        int result;
        std::vector<std::string> drawn;  // image 0 with ILD_TRANSPARENT on grey
    } cases[] = {
        {"CLR_NONE: nothing is transparent", {"RC", "CB"}, CLR_NONE, 24, 0, {"RC", "CB"}},
        {"a system colour is not translated and matches nothing", {"RW", "WB"}, 0x80000005u, 24, 0,
         {"RW", "WB"}},
        {"another mask colour", {"RC", "CB"}, RGB(255, 0, 0), 24, 0, {".C", "CB"}},
        {"shorter bitmap: missing rows transparent", {"RG"}, kCyan, 24, 0, {"RG", ".."}},
        {"a 4-bit bitmap", {"RC", "CB"}, kCyan, 4, 0, {"R.", ".B"}},
        {"narrower than one cell adds nothing", {"R", "C"}, kCyan, 24, -1, {"..", ".."}},
    };
    for (const Case& c : cases) {
        List list(2, 2);
        EXPECT_EQ(list.AddMasked(c.bitmap, c.mask, c.bpp), c.result) << c.name;
        // In the row that adds nothing there is no image 0, so this draw must leave the canvas
        // entirely grey. The same expression therefore checks both the pictures and the failed
        // add.
        auto drawn = DrawnOnGrey([&](HDC dc) { ImageList_Draw(list.handle, 0, dc, 0, 0, ILD_TRANSPARENT); }, 2, 2);
        EXPECT_EQ(drawn, LetterPixels(c.drawn, kColours)) << c.name;
    }
}

TEST(ImageListAdd, MaskBitmapWhiteIsTransparent) {
    List list(2, 1);
    HBITMAP image = BitmapOf({"RG"}, kColours);
    // A 1-bit mask: the white first pixel is clear and the black second one opaque. Image 0 thus
    // draws as .G.
    HBITMAP mask = BitmapOf({"WK"}, kColours, 1);
    EXPECT_EQ(ImageList_Add(list.handle, image, mask), 0);
    // A null mask makes the whole image opaque even though the list has a mask, so image 1 draws
    // as RG and the two together give .GRG.
    EXPECT_EQ(ImageList_Add(list.handle, image, 0), 1);
    auto drawn = DrawnOnGrey([&](HDC dc) {
        ImageList_Draw(list.handle, 0, dc, 0, 0, ILD_TRANSPARENT);
        ImageList_Draw(list.handle, 1, dc, 2, 0, ILD_TRANSPARENT);
    }, 4, 1);
    EXPECT_EQ(drawn, LetterPixels({".GRG"}, kColours));
    DeleteObject(image);
    DeleteObject(mask);
}

TEST(ImageListAdd, ListWithoutMaskDrawsEveryPixel) {
    List list(2, 1, ILC_COLOR24);
    // Cyan is passed as the mask colour here by default, but the list was made without ILC_MASK,
    // so there is nowhere to record transparency and the cyan pixel is drawn as cyan, even with
    // ILD_TRANSPARENT.
    list.AddMasked({"RC"});
    auto drawn = DrawnOnGrey([&](HDC dc) { ImageList_Draw(list.handle, 0, dc, 0, 0, ILD_TRANSPARENT); }, 2, 1);
    EXPECT_EQ(drawn, LetterPixels({"RC"}, kColours));
}

namespace {

// One draw of the fixture at (x, y): ImageList_Draw when `ex` is false, else DrawEx.
struct DrawCase {
    const char* name;
    // Set on the list before the draw. ImageList_Draw uses it for masked pixels unless the style
    // is transparent; DrawEx uses it only where bk is CLR_DEFAULT.
    COLORREF listBk;
    bool ex;
    // A dx and dy of 0 stand for the full cell. Smaller values cut the image down to its top-left
    // part without scaling it.
    int x, y, dx, dy;
    COLORREF bk, fg;
    UINT style;
    std::vector<std::string> expected;  // the 6 x 4 grey canvas afterwards
};

DrawCase Draw(const char* name, COLORREF listBk, int x, int y, UINT style,
              std::vector<std::string> expected) {
    // The zeros and CLR_DEFAULT values only fill the fields; a row with ex false is drawn by
    // ImageList_Draw, which takes none of them.
    return {name, listBk, false, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style, std::move(expected)};
}

DrawCase Ex(const char* name, COLORREF listBk, int dx, int dy, COLORREF bk, COLORREF fg,
            UINT style, std::vector<std::string> expected) {
    // Extended draws start at (1, 1) in each row, so the expected pictures differ only through
    // size, colours and style.
    return {name, listBk, true, 1, 1, dx, dy, bk, fg, style, std::move(expected)};
}

const COLORREF kYellow = RGB(255, 255, 0);

}  // namespace

TEST(ImageListDraw, EachStyleIsPixelExact) {
    // The 4 x 2 image at (1, 1) covers columns 1 to 4 of rows 1 and 2. Its cyan pixels, the second
    // of the upper row and the first and last of the lower, are the dots inside that area and the
    // places where painted shows yellow.
    const std::vector<std::string> plain = {"......", ".R.GB.", "..BR..", "......"};
    const std::vector<std::string> painted = {"......", ".RYGB.", ".YBRY.", "......"};
    // Blends drop the fraction. Red half way to the highlight is (255 + 0) / 2 = 127, 0 and 128 /
    // 2 = 64, or 0x7F0040; blue is (255 + 128) / 2 = 191, or 0xBF. At a quarter, red keeps 255 * 3
    // / 4 = 191 and gains 128 / 4 = 32, giving 0xBF0020.
    const std::vector<std::string> selected = {"......", ".r.gb.", "..br..", "......"};
    const std::vector<std::string> empty = {"......", "......", "......", "......"};
    const DrawCase cases[] = {
        Draw("normal, background none: masked pixels stay", CLR_NONE, 1, 1, ILD_NORMAL, plain),
        Draw("normal with a background colour paints it", kYellow, 1, 1, ILD_NORMAL, painted),
        Draw("transparent ignores the background colour", kYellow, 1, 1, ILD_TRANSPARENT, plain),
        Draw("selected (5): half way to the highlight colour", CLR_NONE, 1, 1,
             ILD_TRANSPARENT | ILD_BLEND50, selected),
        Draw("blend 25: a quarter of the way", CLR_NONE, 1, 1, ILD_TRANSPARENT | ILD_BLEND25,
             {"......", ".1.23.", "..31..", "......"}),
        Draw("blend onto a painted background leaves the background unblended", kYellow, 1, 1,
             ILD_BLEND50, {"......", ".rYgb.", ".YbrY.", "......"}),
        Draw("mask", CLR_NONE, 1, 1, ILD_MASK, {"......", ".KWKK.", ".WKKW.", "......"}),
        Draw("clipped at the top-left corner", CLR_NONE, -1, -1, ILD_NORMAL,
             {"BR....", "......", "......", "......"}),
        Draw("clipped at the bottom-right corner", CLR_NONE, 4, 3, ILD_NORMAL,
             {"......", "......", "......", "....R."}),
        Draw("entirely outside: nothing drawn, still TRUE", CLR_NONE, 100, -100, ILD_NORMAL, empty),
        Ex("cut look: towards white, background none", kYellow, 0, 0, CLR_NONE, RGB(255, 255, 255),
           5, {"......", ".x.yz.", "..zx..", "......"}),
        Ex("fg CLR_DEFAULT is the highlight colour", CLR_NONE, 0, 0, CLR_NONE, CLR_DEFAULT,
           ILD_BLEND50, selected),
        Ex("fg CLR_NONE blends nothing", CLR_NONE, 0, 0, CLR_NONE, CLR_NONE, ILD_BLEND50, plain),
        Ex("bk colour paints masked pixels", CLR_NONE, 0, 0, RGB(0, 0, 0), CLR_NONE, ILD_NORMAL,
           {"......", ".RKGB.", ".KBRK.", "......"}),
        Ex("bk CLR_DEFAULT is the list's colour", kYellow, 0, 0, CLR_DEFAULT, CLR_NONE,
           ILD_NORMAL, painted),
        Ex("3 x 1: the top-left part", CLR_NONE, 3, 1, CLR_NONE, CLR_NONE, ILD_NORMAL,
           {"......", ".R.G..", "......", "......"}),
    };
    // For the clipped rows, the part that remains must be the matching part of the source. At (-1,
    // -1) the canvas corner shows the image from its pixel (1, 1), so BRC appears as BR and a
    // clear pixel. At (4, 3) only the first two pixels of the upper row fit, R and a clear one.
    for (const DrawCase& c : cases) {
        List list(4, 2);
        ASSERT_EQ(list.AddMasked(kImage), 0);
        ImageList_SetBkColor(list.handle, c.listBk);
        // Filled inside the callback and checked after it. It starts as 0 so that a callback that
        // never ran would fail the expectation.
        BOOL ok = 0;
        auto drawn = DrawnOnGrey([&](HDC dc) {
            ok = c.ex ? ImageList_DrawEx(list.handle, 0, dc, c.x, c.y, c.dx, c.dy, c.bk, c.fg, c.style)
                      : ImageList_Draw(list.handle, 0, dc, c.x, c.y, c.style);
        }, 6, 4);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(drawn, LetterPixels(c.expected, kColours)) << c.name;
    }
}

TEST(ImageListDraw, ResultTakesTheDestinationsDepth) {
    struct Case {
        int bpp;
        // The blend is worked out in full colour and then reduced to the canvas depth, which gives
        // the same words as storing that colour at the same depth. At 1 bit it is nearer to black
        // than to white, and since the canvas starts white, the black result also proves that the
        // pixel was written.
        std::uint32_t selectedRed;  // red half way to the highlight colour, 0x7F0040
    } cases[] = {{32, 0x7F0040}, {24, 0x7F0040}, {16, 0x7B0042}, {8, 0x660033}, {4, 0x800000},
                 {1, 0x000000}};
    for (const Case& c : cases) {
        List list(4, 2);
        list.AddMasked(kImage);
        Canvas canvas(1, 1, c.bpp, 0xFFFFFF);
        ImageList_Draw(list.handle, 0, canvas.dc, 0, 0, ILD_TRANSPARENT | ILD_BLEND50);
        EXPECT_EQ(canvas.At(0, 0), c.selectedRed) << c.bpp << " bits";
    }
}

TEST(ImageListDraw, OtherListDepthsDrawLikeTwentyFourBits) {
    // The canvas is 32 bits deep, so half-way colours such as 0x7F0040 must come out exactly even
    // from a 4-bit list, whose palette lacks them. Blending in the list's own depth would fail
    // here. In the 32-bit list, the 24-bit source has no alpha, so the cyan mask still decides
    // what is clear.
    for (UINT depth : {ILC_COLOR4, ILC_COLOR8, ILC_COLOR16, ILC_COLOR32}) {
        List list(4, 2, depth | ILC_MASK);
        list.AddMasked(kImage);  // pure colours: every depth holds them
        auto drawn = DrawnOnGrey([&](HDC dc) { ImageList_Draw(list.handle, 0, dc, 1, 1, ILD_TRANSPARENT | ILD_BLEND50); }, 6, 4);
        EXPECT_EQ(drawn, LetterPixels({"......", ".r.gb.", "..br..", "......"}, kColours)) << depth;
    }
}

TEST(ImageListDraw, ScreenContextDiscardsAndBadArgumentsFail) {
    List list(4, 2);
    list.AddMasked(kImage);
    // What lands on the screen is not read back; only the return values are checked. Position 1 is
    // the count of a list with one image, so it is the first invalid one, and a negative width
    // fails even at a valid position.
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_TRUE(ImageList_Draw(list.handle, 0, screen, 0, 0, ILD_NORMAL));
    EXPECT_FALSE(ImageList_Draw(list.handle, 1, screen, 0, 0, ILD_NORMAL));
    EXPECT_FALSE(ImageList_Draw(list.handle, -1, screen, 0, 0, ILD_NORMAL));
    EXPECT_FALSE(ImageList_DrawEx(list.handle, 0, screen, 0, 0, -1, 0, CLR_NONE, CLR_NONE, 0));
    DeleteDC(screen);
}

TEST(ImageListAlpha, ThirtyTwoBitImagesWithAlphaBlendAndIgnoreTheMaskColour) {
    List list(3, 1, ILC_COLOR32 | ILC_MASK);
    // Half-transparent red, invisible cyan, opaque cyan: alpha decides, not the colour.
    std::vector<std::uint32_t> px = {0x80FF0000, 0x0000FFFF, 0xFF00FFFF};
    // The canvas words start with alpha 0, and blending writes alpha as well as colour: the
    // half-clear red leaves 0x80 and the opaque cyan 0xFF. The cyan matches the mask colour passed
    // below, yet it must survive because the bitmap carries alpha.
    HBITMAP withAlpha = platform::CreateBitmapFromBgra(3, 1, 32, px.data());
    EXPECT_EQ(ImageList_AddMasked(list.handle, withAlpha, kCyan), 0);
    DeleteObject(withAlpha);
    // All alpha 0: an ordinary image, the mask colour applies.
    std::vector<std::uint32_t> flat = {0x00FF0000, 0x0000FFFF, 0x0000FF00};
    // A single pixel with alpha other than 0 would make the whole bitmap an alpha image. With
    // none, zero alpha does not mean invisible: red and green are drawn opaque, and only the cyan
    // pixel is clear.
    HBITMAP noAlpha = platform::CreateBitmapFromBgra(3, 1, 32, flat.data());
    EXPECT_EQ(ImageList_AddMasked(list.handle, noAlpha, kCyan), 1);
    DeleteObject(noAlpha);

    Canvas canvas(3, 2, 32, 0x808080);
    ImageList_Draw(list.handle, 0, canvas.dc, 0, 0, ILD_TRANSPARENT);
    ImageList_Draw(list.handle, 1, canvas.dc, 0, 1, ILD_TRANSPARENT);
    // (255 * 128 + 128 * 127 + 127) / 255 = 192, (128 * 127 + 127) / 255 = 64, alpha 128.
    std::vector<std::uint32_t> expected = {0x80C04040, 0x00808080, 0xFF00FFFF,
                                           0x00FF0000, 0x00808080, 0x0000FF00};
    EXPECT_EQ(canvas.Pixels(), expected);

    // Below 32 bits alpha is dropped and the image is opaque where alpha >= 128.
    List list24(3, 1);
    // The same alpha picture in a 24-bit list. Red's alpha of 128 just reaches the threshold, so
    // it is drawn as full 0xFF0000 and not mixed with the grey; alpha 0 becomes clear; the opaque
    // cyan stays, so the mask colour is ignored here too.
    HBITMAP again = platform::CreateBitmapFromBgra(3, 1, 32, px.data());
    ImageList_AddMasked(list24.handle, again, kCyan);
    DeleteObject(again);
    Canvas flatCanvas(3, 1, 32, 0x808080);
    ImageList_Draw(list24.handle, 0, flatCanvas.dc, 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(flatCanvas.Pixels(), (std::vector<std::uint32_t>{0xFF0000, 0x808080, 0x00FFFF}));
}

namespace {

// Adds one image of a solid colour for each letter.
void AddSolids(List& list, const std::string& letters) {
    // Builds a bitmap 2 wide and 1 high, so it suits lists with 2 x 1 cells; in a wider cell
    // nothing would be added. The returned position is not checked, and callers find out through
    // Letters or the count.
    for (char c : letters) list.AddMasked({std::string(2, c)}, CLR_NONE);
}

// The first pixel of each image, as letters.
std::string Letters(List& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) {
        // One pixel is enough because the images compared this way have a single colour. The
        // 24-bit canvas leaves alpha out of the comparison with the table.
        Canvas canvas(1, 1, 24, 0x808080);
        ImageList_Draw(list.handle, i, canvas.dc, 0, 0, ILD_NORMAL);
        // The table's colours are all different, so an image adds at most one letter. A colour
        // missing from the table adds none, and the string comes out shorter than the count.
        for (const auto& [letter, colour] : kColours)
            if (colour == canvas.At(0, 0)) out += letter;
    }
    return out;
}

}  // namespace

TEST(ImageListCopy, SwapExchangesAndMoveCopiesOver) {
    struct Case {
        const char* name;
        int dst, src;
        UINT flags;
        BOOL ok;
        std::string after;
    } cases[] = {
        {"swap first and last", 0, 2, ILCF_SWAP, 1, "BGR"},
        {"swap with itself", 1, 1, ILCF_SWAP, 1, "RGB"},
        {"move copies source over destination", 0, 2, ILCF_MOVE, 1, "BGB"},
        {"unknown flag", 0, 2, 2, 0, "RGB"},
        {"destination out of range", 3, 0, ILCF_SWAP, 0, "RGB"},
        {"source negative", 0, -1, ILCF_MOVE, 0, "RGB"},
    };
    for (const Case& c : cases) {
        List list(2, 1);
        AddSolids(list, "RGB");
        // The destination comes before the source. From RGB, moving 2 onto 0 gives BGB: the source
        // stays where it is, red is lost and the count stays 3. The order is compared after
        // refused calls too, since they must leave the images alone.
        EXPECT_EQ(ImageList_Copy(list.handle, c.dst, list.handle, c.src, c.flags), c.ok) << c.name;
        EXPECT_EQ(Letters(list), c.after) << c.name;
    }
    List a(2, 1), b(2, 1);
    AddSolids(a, "R");
    AddSolids(b, "G");
    // Both positions exist and the cells are equally large, so the two different handles are the
    // only reason for the refusal.
    EXPECT_FALSE(ImageList_Copy(a.handle, 0, b.handle, 0, ILCF_SWAP)) << "other list";
}

TEST(ImageListCopy, MoveTakesTheMaskAlong) {
    List list(2, 1);
    list.AddMasked({"RC"});
    AddSolids(list, "G");
    // The target was opaque green. If only colours were copied, its old mask would let the cyan
    // pixel show; the expected dot proves that the source's clear pixel came along.
    ImageList_Copy(list.handle, 1, list.handle, 0, ILCF_MOVE);
    auto drawn = DrawnOnGrey([&](HDC dc) { ImageList_Draw(list.handle, 1, dc, 0, 0, ILD_TRANSPARENT); }, 2, 1);
    EXPECT_EQ(drawn, LetterPixels({"R."}, kColours));
}

TEST(ImageListRemove, ImagesBehindMoveDown) {
    List list(2, 1);
    AddSolids(list, "RGBY");
    EXPECT_TRUE(ImageList_Remove(list.handle, 1));
    EXPECT_EQ(Letters(list), "RBY");
    // After the first removal the list holds R, B and Y, so position 3 has become the first one
    // past the end. Of the negative positions, -1 means all images and -2 is refused.
    EXPECT_FALSE(ImageList_Remove(list.handle, 3));
    EXPECT_FALSE(ImageList_Remove(list.handle, -2));
    AddSolids(list, "K");  // reuses the freed cell
    EXPECT_EQ(Letters(list), "RBYK");
    EXPECT_TRUE(ImageList_Remove(list.handle, -1));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(ImageList_Remove(list.handle, -1)) << "an empty list empties";
    // Emptying keeps the list usable: new images start again at position 0, with no trace of the
    // earlier pictures.
    AddSolids(list, "W");
    EXPECT_EQ(Letters(list), "W");
}

TEST(ImageListIcons, AddIconFitsTheIconAndUsesItsMask) {
    // A 4 x 4 icon into 2 x 2 cells: nearest neighbour keeps pixels (0,0) (2,0) (0,2) (2,2).
    HBITMAP colour = BitmapOf({"RRGG", "RRGG", "BBKK", "BBKK"}, kColours);
    // White in the mask covers the lower right quarter. Scaling must sample the mask at the same
    // points as the colours, so (2, 2) is clear and each cell reads RG over B and a dot; otherwise
    // black would appear there.
    HBITMAP mask = BitmapOf({"KKKK", "KKKK", "KKWW", "KKWW"}, kColours, 1);
    ICONINFO info{1, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    // Reuses the same two bitmaps with fIcon cleared to make a cursor. Creating an icon copies its
    // bitmaps, so they may be deleted once both handles exist, and not before.
    info.fIcon = 0;
    HCURSOR cursor = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);

    List list(2, 2);
    EXPECT_EQ(ImageList_AddIcon(list.handle, icon), 0);
    EXPECT_EQ(ImageList_AddIcon(list.handle, cursor), 1) << "cursors are taken too";
    AddSolids(list, "Y");
    EXPECT_EQ(ImageList_ReplaceIcon(list.handle, 2, icon), 2);
    // Position 3 equals the count here and is refused, while -1 appends and returns the new
    // position, which is 3. The count of 4 confirms that the refused call added nothing.
    EXPECT_EQ(ImageList_ReplaceIcon(list.handle, 3, icon), -1);
    EXPECT_EQ(ImageList_ReplaceIcon(list.handle, -1, icon), 3);
    EXPECT_EQ(list.Count(), 4);
    auto drawn = DrawnOnGrey([&](HDC dc) {
        for (int i = 0; i < 4; ++i) ImageList_Draw(list.handle, i, dc, 2 * i, 0, ILD_TRANSPARENT);
    }, 8, 2);
    EXPECT_EQ(drawn, LetterPixels({"RGRGRGRG", "B.B.B.B."}, kColours));
    DestroyIcon(icon);
    DestroyCursor(cursor);
}

TEST(ImageListIcons, GetIconGivesANewIconThatDrawsLikeTheImage) {
    List list(4, 2);
    list.AddMasked(kImage);
    // A live count taken before the icons are made, so that only the difference matters and icons
    // left over from elsewhere do not disturb it.
    std::uint64_t icons = platform::LiveObjects(platform::ObjectKind::Icon);
    HICON a = ImageList_GetIcon(list.handle, 0, ILD_TRANSPARENT);
    HICON b = ImageList_GetIcon(list.handle, 0, ILD_NORMAL);
    ASSERT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::LiveObjects(platform::ObjectKind::Icon), icons + 2);
    // One icon is destroyed before the other is measured and drawn, which shows that two icons
    // taken from the same image do not share their pictures.
    EXPECT_TRUE(DestroyIcon(b));
    int cx = 0, cy = 0;
    EXPECT_TRUE(platform::IconSize(a, &cx, &cy));
    EXPECT_EQ(cx * 10 + cy, 42);
    // A width and height of 0 without the default-size flag draw the icon at its own 4 x 2 size.
    auto drawn = DrawnOnGrey([&](HDC dc) { DrawIconEx(dc, 1, 1, a, 0, 0, 0, 0, DI_NORMAL); }, 6, 4);
    EXPECT_EQ(drawn, LetterPixels({"......", ".R.GB.", "..BR..", "......"}, kColours));
    EXPECT_TRUE(DestroyIcon(a));
    // The list has a single image, so position 1 yields a null icon and there is nothing to
    // destroy.
    EXPECT_EQ(ImageList_GetIcon(list.handle, 1, 0), 0u);
}

TEST(ImageListIcons, GetIconKeepsAlpha) {
    List list(2, 1, ILC_COLOR32 | ILC_MASK);
    std::vector<std::uint32_t> px = {0x80FF0000, 0xFF00FF00};
    HBITMAP b = platform::CreateBitmapFromBgra(2, 1, 32, px.data());
    ImageList_AddMasked(list.handle, b, CLR_NONE);
    DeleteObject(b);
    HICON icon = ImageList_GetIcon(list.handle, 0, ILD_NORMAL);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    // Compares whole words, so both the alpha and the unmultiplied colours must survive. Red
    // stored premultiplied would read 0x80800000 in place of 0x80FF0000.
    EXPECT_EQ(PixelsOf(info.hbmColor), px);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST(ImageListSize, GrowsPastThirtyTwoThousandImages) {
    List list(1, 1);
    std::vector<std::uint32_t> px(40000);
    // Each image is a single pixel whose colour is its own position, so any image drawn later
    // tells where it came from.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint32_t(i);
    HBITMAP strip = platform::CreateBitmapFromBgra(int(px.size()), 1, 24, px.data());
    EXPECT_EQ(ImageList_AddMasked(list.handle, strip, CLR_NONE), 0);
    DeleteObject(strip);
    EXPECT_EQ(list.Count(), 40000);
    ImageList_Copy(list.handle, 0, list.handle, 39999, ILCF_SWAP);
    Canvas canvas(2, 1, 32);
    ImageList_Draw(list.handle, 0, canvas.dc, 0, 0, ILD_NORMAL);
    // Position 32768 is the first that a signed 16-bit number cannot hold. It must still show its
    // own colour, while position 0 shows 39999 after the swap.
    ImageList_Draw(list.handle, 32768, canvas.dc, 1, 0, ILD_NORMAL);
    EXPECT_EQ(canvas.Pixels(), (std::vector<std::uint32_t>{39999, 32768}));
}

TEST(ImageListSize, TwentyFourBitCellsUseLittleMoreThanTheirPixels) {
    List list(24, 24);
    HBITMAP one = BitmapOf(std::vector<std::string>(24, std::string(24, 'R')), kColours);
    for (int i = 0; i < 32767; ++i) ASSERT_EQ(ImageList_AddMasked(list.handle, one, kCyan), i);
    DeleteObject(one);
    // A cell takes 24 * 24 * 3 = 1728 bytes of colour. The allowance of a fifth is about 345 bytes
    // for each image, which covers a mask of one bit per pixel at 72 bytes, but not a fourth byte
    // per pixel, which would cost 576.
    double raw = 32767.0 * 24 * 24 * 3;
    EXPECT_LE(double(platform::ImageListStorageBytes(list.handle)), 1.2 * raw);
}

TEST(ImageListDraw, TwentyFourBitFastPathMatchesTheGeneralOne) {
    // The same 24 x 24 picture in a 24-bit list (row kernels) and a 32-bit one (pixel by
    // pixel) must draw the same, clipped at every side, in every style.
    std::vector<std::uint32_t> px(24 * 24);
    std::uint32_t seed = 12345;
    for (auto& p : px) {
        // A fixed seed and wrapping unsigned arithmetic give the same picture on every run, so a
        // mismatch can be reproduced.
        seed = seed * 1103515245u + 12345u;
        // About one pixel in three becomes cyan, scattering the mask so that clear and opaque
        // pixels alternate irregularly within its bytes.
        p = (seed >> 8) % 3 == 0 ? 0x00FFFF : (seed >> 4) & 0xFFFFFF;
    }
    HBITMAP b = platform::CreateBitmapFromBgra(24, 24, 24, px.data());
    List fast(24, 24, ILC_COLOR24 | ILC_MASK), general(24, 24, ILC_COLOR32 | ILC_MASK);
    ImageList_AddMasked(fast.handle, b, kCyan);
    ImageList_AddMasked(general.handle, b, kCyan);
    DeleteObject(b);
    const UINT styles[] = {ILD_NORMAL, ILD_TRANSPARENT, ILD_TRANSPARENT | ILD_BLEND50, ILD_BLEND50};
    // The cell is 24 wide and the canvas 30. The places cover no clipping, then left and top, left
    // and bottom (7 + 24 = 31, one row over), right and top, and right and bottom. Clipping 5 or
    // 11 columns on the left also starts the copy in the middle of a mask byte.
    const POINT places[] = {{3, 2}, {-5, -3}, {-11, 7}, {13, -9}, {20, 20}};
    for (UINT style : styles) {
        for (POINT at : places) {
            Canvas a(30, 30, 32, 0x123456), c(30, 30, 32, 0x123456);
            // Set on every turn because the colour stays with the list. The style without
            // ILD_TRANSPARENT but with a blend gets a real background, so painting masked pixels
            // is compared along with blending the others.
            ImageList_SetBkColor(fast.handle, style == ILD_BLEND50 ? RGB(1, 2, 3) : CLR_NONE);
            ImageList_SetBkColor(general.handle, style == ILD_BLEND50 ? RGB(1, 2, 3) : CLR_NONE);
            ImageList_Draw(fast.handle, 0, a.dc, at.x, at.y, style);
            ImageList_Draw(general.handle, 0, c.dc, at.x, at.y, style);
            ASSERT_EQ(a.Pixels(), c.Pixels()) << "style " << style << " at " << at.x << "," << at.y;
        }
    }
}

namespace {

// A 2 x 1 icon (or cursor) from bgra pixels at `bpp` and an AND mask in letters (W clear).
HICON IconOf(const std::vector<std::uint32_t>& px, int bpp, const std::string& andMask, bool icon = true) {
    // Expects at least two words in px and two letters in the mask. The caller owns the result and
    // must release it with the call that fits its kind, DestroyIcon or DestroyCursor.
    HBITMAP colour = platform::CreateBitmapFromBgra(2, 1, bpp, px.data());
    HBITMAP mask = BitmapOf({andMask}, kColours, 1);
    ICONINFO info{icon ? 1 : 0, 0, 0, mask, colour};
    HICON made = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return made;
}

}  // namespace

// Image 1 of R G / half-clear alpha / B Y gets a new picture in place; what is drawn shows
// that mask and alpha are the new picture's alone, and images 0 and 2 stay as they were.
TEST(ImageListReplace, ThePictureTakesThePlaceWithItsOwnMaskOrAlpha) {
    const std::vector<std::uint32_t> alphaPx = {0x80FF0000, 0x0000FFFF};  // drawn 0x80C04040, grey
    const std::vector<std::uint32_t> oldDrawn = {0x80C04040, 0x00808080};
    // The reverse order of the old alpha picture: clear first, half-transparent second. Old and
    // new drawings therefore differ in both pixels, and leftovers of either alpha would be
    // noticed.
    const std::vector<std::uint32_t> newAlphaPx = {0x0000FFFF, 0x80FF0000};
    const std::vector<std::uint32_t> newAlphaDrawn = {0x00808080, 0x80C04040};
    const auto bitmap = [](const std::vector<std::string>& rows, int bpp = 24) {
        // The rows are captured by value because the returned function runs in the loop below,
        // long after the temporary passed to the factory is gone. The icon factory copies its
        // arguments for the same reason.
        return [rows, bpp](HIMAGELIST l, int i) {
            HBITMAP b = BitmapOf(rows, kColours, bpp);
            const bool ok = ImageList_Replace(l, i, b, 0);
            DeleteObject(b);
            return ok;
        };
    };
    const auto icon = [](std::vector<std::uint32_t> px, int bpp, std::string andMask, bool isIcon) {
        return [=](HIMAGELIST l, int i) {
            HICON h = IconOf(px, bpp, andMask, isIcon);
            // Success is the same position coming back. A return of -1, or an append at another
            // position, counts as a failed replacement.
            const bool ok = ImageList_ReplaceIcon(l, i, h) == i;
            isIcon ? DestroyIcon(h) : DestroyCursor(h);
            return ok;
        };
    };
    struct Case {
        const char* name;
        std::function<bool(HIMAGELIST, int)> replace;
        int index;
        bool ok;
        std::vector<std::uint32_t> drawn;  // image 1
    } cases[] = {
        {"bitmap without a mask is opaque", bitmap({"GB"}), 1, true, {0x00FF00, 0x0000FF}},
        {"only the first cell of a wide bitmap", bitmap({"GBRR"}), 1, true, {0x00FF00, 0x0000FF}},
        {"a mask bitmap's white is clear",
         [](HIMAGELIST l, int i) {
             // The mask is as wide as the bitmap, and its white second pixel lies in the first
             // cell, the only one used. The result is green followed by the untouched grey.
             HBITMAP b = BitmapOf({"GBRR"}, kColours), m = BitmapOf({"KWKK"}, kColours, 1);
             const bool ok = ImageList_Replace(l, i, b, m);
             DeleteObject(b);
             DeleteObject(m);
             return ok;
         },
         1, true, {0x00FF00, 0x808080}},
        {"a 32-bit bitmap brings its alpha",
         [&](HIMAGELIST l, int i) {
             HBITMAP b = platform::CreateBitmapFromBgra(2, 1, 32, newAlphaPx.data());
             const bool ok = ImageList_Replace(l, i, b, 0);
             DeleteObject(b);
             return ok;
         },
         1, true, newAlphaDrawn},
        {"icon with its mask", icon({0x00FF00, 0x0000FF}, 24, "KW", true), 1, true, {0x00FF00, 0x808080}},
        {"cursor with its mask", icon({0xFF0000, 0x0000FF}, 24, "WK", false), 1, true, {0x808080, 0x0000FF}},
        {"icon with alpha", icon(newAlphaPx, 32, "KK", true), 1, true, newAlphaDrawn},
        {"bitmap narrower than a cell", bitmap({"G"}), 1, false, oldDrawn},
        {"bitmap past the end", bitmap({"GB"}), 3, false, oldDrawn},
        {"bitmap at -1", bitmap({"GB"}), -1, false, oldDrawn},
        {"icon past the end", icon({0x00FF00, 0x0000FF}, 24, "KK", true), 3, false, oldDrawn},
    };
    for (const Case& c : cases) {
        // A 32-bit list with a mask can hold both kinds of picture side by side: images 0 and 2
        // come from 24-bit bitmaps and image 1 from one with alpha. The rebuilt list gives each
        // row the same old picture to replace.
        List list(2, 1, ILC_COLOR32 | ILC_MASK);
        list.AddMasked({"RG"}, CLR_NONE);
        HBITMAP withAlpha = platform::CreateBitmapFromBgra(2, 1, 32, alphaPx.data());
        ImageList_AddMasked(list.handle, withAlpha, CLR_NONE);
        DeleteObject(withAlpha);
        list.AddMasked({"BY"}, CLR_NONE);
        EXPECT_EQ(c.replace(list.handle, c.index), c.ok) << c.name;
        // Replacing must not add or drop an image, whether it succeeds or is refused. This matters
        // for position 3, which equals the count, and for -1, which is an append for icons but an
        // error for bitmaps.
        EXPECT_EQ(list.Count(), 3) << c.name;
        auto drawn = DrawnOnGrey([&](HDC dc) {
            for (int i = 0; i < 3; ++i) ImageList_Draw(list.handle, i, dc, 2 * i, 0, ILD_TRANSPARENT);
        }, 6, 1);
        // Image i is drawn at x = 2 * i, so the replaced picture fills words 2 and 3 with its
        // neighbours on both sides. In refused rows these words must still be the old blend,
        // 0x80C04040 and grey.
        std::vector<std::uint32_t> expected = {0xFF0000, 0x00FF00, c.drawn[0], c.drawn[1], 0x0000FF, 0xFFFF00};
        EXPECT_EQ(drawn, expected) << c.name;
    }
}
