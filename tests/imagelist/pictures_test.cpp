// Picture objects made from handles and from images, icon copies, and colour translation.
#include "imagelist_fixtures.h"

#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/screen.h>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;
using platform::LiveObjects;
using platform::ObjectKind;

class Pictures : public ImageListTest {};

// The picture rendered onto white at its own size.
std::vector<COLORREF> Rendered(const platform::PictureRef& picture) {
    // Clear pixels read as white. The size comes from the picture, so a picture of the wrong size
    // also differs in the number of pixels.
    Surface surface(picture.Width(), picture.Height(), kWhite);
    picture->Render(surface.dc(), 0, 0, picture.Width(), picture.Height());
    return surface.Pixels();
}

TEST_F(Pictures, HandleZeroGivesNoObjectAndMakesNoCall) {
    cCRVNImageList il;
    // Reset after the list object exists, so that only the two conversions are counted.
    platform::ResetCallCounts();
    EXPECT_FALSE(il.IconToPicture(0));
    EXPECT_FALSE(il.BitmapToPicture(0));
    EXPECT_EQ(platform::CallCountTotal(), 0u);
}

TEST_F(Pictures, PicturesOwnTheirHandleAndDestroyItWithTheLastReference) {
    cCRVNImageList il;
    MakeList(il, "A");
    // Counted after MakeList, so the list's own objects are part of the baseline.
    const std::uint64_t icons = LiveObjects(ObjectKind::Icon);
    const std::uint64_t bitmaps = LiveObjects(ObjectKind::Bitmap);
    {
        // The new icon goes straight into the picture and the test keeps no handle to free. The
        // picture is its only owner, as with the bitmap below.
        platform::PictureRef icon = il.IconToPicture(il.ItemCopyOfIcon(1));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon.Type(), PICTYPE_ICON);
        platform::PictureRef bitmap = il.BitmapToPicture(LetterStrip("B"));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap.Type(), PICTYPE_BITMAP);
        const platform::PictureRef second = icon;  // a second reference keeps it alive
        icon.reset();
        // Resetting one reference must not destroy the icon while second still holds it, hence one
        // above the baseline.
        EXPECT_EQ(LiveObjects(ObjectKind::Icon), icons + 1);
    }
    // Leaving the block dropped the last references. The test freed nothing itself, so counts back
    // at the baseline mean the pictures destroyed their handles.
    EXPECT_EQ(LiveObjects(ObjectKind::Icon), icons);
    EXPECT_EQ(LiveObjects(ObjectKind::Bitmap), bitmaps);
}

// These handles are not 0 but no longer name a live object, so the refusal has to come from trying
// to use them.
TEST_F(Pictures, AHandleNoPictureCanBeMadeOfGivesNoObject) {
    cCRVNImageList il;
    MakeList(il, "A");
    const HICON icon = il.ItemCopyOfIcon(1);
    DestroyIcon(icon);
    EXPECT_FALSE(il.IconToPicture(icon)) << "a destroyed icon";
    const HBITMAP bmp = LetterStrip("A");
    DeleteObject(bmp);
    EXPECT_FALSE(il.BitmapToPicture(bmp)) << "a deleted bitmap";
}

// Ownership passes only when a picture is made. A live handle of the wrong kind gives no object
// and stays the caller's to free.
TEST_F(Pictures, AHandleOfAnotherKindIsLeftAsItWas) {
    cCRVNImageList il;
    MakeList(il, "A");
    const HBRUSH brush = CreateSolidBrush(kWhite);
    const HBITMAP bitmap = LetterStrip("B");
    const HICON icon = il.ItemCopyOfIcon(1);
    const HDC dc = CreateCompatibleDC(0);
    struct Case {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to. Turning the result
        // into bool drops the reference at once, so a handle wrongly taken over would be gone
        // before the count is compared.
        bool (*make)(const cCRVNImageList&, HANDLE32);
        HANDLE32 given;
        ObjectKind kind;
    };
    const auto asBitmap = [](const cCRVNImageList& l, HANDLE32 h) { return bool(l.BitmapToPicture(h)); };
    const auto asIcon = [](const cCRVNImageList& l, HANDLE32 h) { return bool(l.IconToPicture(h)); };
    const Case cases[] = {
        {"brush as a bitmap", asBitmap, brush, ObjectKind::Brush},
        {"icon as a bitmap", asBitmap, icon, ObjectKind::Icon},
        {"context as a bitmap", asBitmap, dc, ObjectKind::DeviceContext},
        {"image list as a bitmap", asBitmap, il.hIml(), ObjectKind::ImageList},
        {"bitmap as an icon", asIcon, bitmap, ObjectKind::Bitmap},
        {"brush as an icon", asIcon, brush, ObjectKind::Brush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted per kind and per case, so a handle that was freed is noticed in the case that
        // freed it.
        const std::uint64_t live = LiveObjects(c.kind);
        EXPECT_FALSE(c.make(il, c.given));
        EXPECT_EQ(LiveObjects(c.kind), live) << "the handle was not the member's to free";
    }
    const RECT r{0, 0, 1, 1};
    // A matching count could hide damage, so the handles are used again: the brush paints into the
    // context and the list still reports its image.
    EXPECT_TRUE(FillRect(dc, &r, brush)) << "the brush still paints";
    EXPECT_EQ(il.ImageCount(), 1);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DestroyIcon(icon);
    DeleteDC(dc);
}

TEST_F(Pictures, ItemPictureIsAnIconOfTheImageThatOutlivesTheList) {
    cCRVNImageList il;
    // Size and depth are set before Create, which makes the list from them.
    il.IconSizeX(24);
    il.IconSizeY(24);
    il.ColourDepth(ILC_COLOR24);
    ASSERT_TRUE(il.Create());
    std::vector<COLORREF> pixels(24 * 24, LetterColour('Q'));
    // Index i * 24 + i is column i of row i: 0, 25, 50 and so on to 575.
    for (int i = 0; i < 24; ++i) pixels[i * 24 + i] = kCyan;  // a masked diagonal
    const HBITMAP bmp = BitmapOf(24, 24, pixels);
    ASSERT_TRUE(il.AddFromHandle(bmp, IMAGE_BITMAP, "q"));
    DeleteObject(bmp);

    const platform::PictureRef picture = il.ItemPicture("q");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.Type(), PICTYPE_ICON);
    EXPECT_EQ(picture.Width(), 24);
    EXPECT_EQ(picture.Height(), 24);
    // Cyan was the masked colour, so the diagonal must show the white it is rendered on.
    std::vector<COLORREF> expected(pixels);
    for (COLORREF& c : expected)
        if (c == kCyan) c = kWhite;
    EXPECT_EQ(Rendered(picture), expected);

    // Emptying and then destroying the list must not change the rendering: the picture draws from
    // an icon of its own, not from the list.
    il.Clear();
    EXPECT_EQ(Rendered(picture), expected) << "after Clear";
    il.Destroy();
    EXPECT_EQ(Rendered(picture), expected) << "after Destroy";
}

TEST_F(Pictures, ItemCopyOfIconGivesANewIconEachCall) {
    cCRVNImageList il;
    MakeList(il, "AB", {"a", "b"});
    // "b" and 2 name the same image, so two different handles mean two icons, not two images.
    const HICON first = il.ItemCopyOfIcon("b");
    const HICON second = il.ItemCopyOfIcon(2);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(DestroyIcon(first));
    // The first icon is already destroyed. Reading the size of the second shows that they share
    // nothing, and each has to be destroyed by the caller.
    int cx = 0, cy = 0;
    EXPECT_TRUE(platform::IconSize(second, &cx, &cy)) << "the other stays usable";
    EXPECT_EQ(cx, kCell);
    EXPECT_TRUE(DestroyIcon(second));
}

TEST_F(Pictures, UnknownKeysRaise9BeforeAnyIconIsMade) {
    cCRVNImageList il;
    MakeList(il, "A", {"a"});
    // MakeList comes before the reset, so its calls do not count. The zero below then shows that
    // the key is resolved before an icon is asked for.
    platform::ResetCallCounts();
    EXPECT_EQ(RaisedBy([&] { il.ItemPicture("zz"); }), NoSuchImage());
    EXPECT_EQ(RaisedBy([&] { il.ItemCopyOfIcon(2); }), NoSuchImage());
    EXPECT_EQ(platform::CallCount("ImageList_GetIcon"), 0u);
}

TEST_F(Pictures, TranslateColorPassesRgbAndLooksUpSystemColours) {
    cCRVNImageList il;
    // A set top bit marks a system colour with its index in the low byte: 0x8000000F is index 15,
    // COLOR_BTNFACE, and 0x80000005 is index 5, COLOR_WINDOW. Without that bit the value is
    // already RGB and passes unchanged.
    const std::pair<OLE_COLOR, COLORREF> cases[] = {
        {0x000000FFu, 0x000000FFu},
        {0x00123456u, 0x00123456u},
        {0x8000000Fu, GetSysColor(COLOR_BTNFACE)},
        {0x80000005u, GetSysColor(COLOR_WINDOW)},
        {0x800000FFu, CLR_INVALID},  // no such system colour
    };
    for (const auto& [colour, expected] : cases) {
        EXPECT_EQ(il.TranslateColor(colour), expected) << std::hex << colour;
        HPALETTE none = 0;
        // Passing a palette handle of 0 must give the same colour as leaving the palette out.
        EXPECT_EQ(il.TranslateColor(colour, none), expected) << std::hex << colour;
    }
}

}  // namespace
}  // namespace ilt
