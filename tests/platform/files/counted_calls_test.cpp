// The counted calls: every call in the list counts itself once, under its own name, and
// nothing it does inside itself counts; the platform's own calls count nothing; a name
// outside the list fails instead of reading as "never called".
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/last_error.h>
#include "platform/gdi/error_reason.h"
#include "platform/files/load_image.h"
#include <corvane/platform/picture.h>
#include <corvane/platform/screen.h>
#include "tests/platform/files/file_fixtures.h"
#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace platform;

namespace {

// Four different colours fill a 2 by 2 bitmap. White is among them so that the ImageList_AddMasked
// case, which masks on RGB(255, 255, 255), has a pixel to match.
const std::uint32_t kPixels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// One live object of each kind the calls take, made before counting starts. Whatever a
// call makes goes into `made` and is freed with the rest; freeing a handle that the call
// already freed fails harmlessly.
struct World {
    HDC dc = CreateCompatibleDC(0);      // holds `bitmap`: a source of copies
    HDC otherDc = CreateCompatibleDC(0);  // holds `canvas`: a target of drawing
    HBITMAP bitmap = platform::CreateBitmapFromBgra(2, 2, 24, kPixels);
    HBITMAP canvas = platform::CreateBitmapFromBgra(4, 4, 32, nullptr);
    HBITMAP mask = platform::CreateBitmapFromBgra(2, 2, 1, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // Two images of room and a growth step of 2: the constructor fills the room, so a case that
    // adds an image also makes the list grow.
    HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR24 | ILC_MASK, 2, 2);
    HICON icon = 0;
    HCURSOR cursor = 0;
    std::vector<HGDIOBJ> madeObjects;
    std::vector<HICON> madeIcons;

    // The members above are initialised in the order they are declared, so the handles exist when
    // this body runs. Adding the bitmap twice gives the list the images 0 and 1, and the cases
    // count on that: ImageList_GetImageCount expects 2, while the Add, AddMasked and AddIcon cases
    // expect the new index 2.
    World() {
        ImageList_AddMasked(list, bitmap, CLR_NONE);
        ImageList_AddMasked(list, bitmap, CLR_NONE);
        // CreateIconIndirect copies both bitmaps, so the icon and the cursor made here leave
        // `mask` and `bitmap` owned by this struct.
        ICONINFO info{1, 0, 0, mask, bitmap};
        icon = CreateIconIndirect(&info);
        // With fIcon cleared, the same description makes a cursor instead of an icon.
        info.fIcon = 0;
        cursor = CreateIconIndirect(&info);
        // From here `dc` holds `bitmap`, which the SelectObject case expects to get back as the
        // previous object when it selects `mask`.
        SelectObject(dc, bitmap);
        SelectObject(otherDc, canvas);
    }
    // The DCs go first, because GDI does not delete a bitmap that is still selected into a DC.
    ~World() {
        for (HDC d : {dc, otherDc}) DeleteDC(d);
        for (HGDIOBJ o : {bitmap, canvas, mask, brush}) DeleteObject(o);
        for (HGDIOBJ o : madeObjects) DeleteObject(o);
        // DestroyCursor is tried when DestroyIcon reports failure, so a handle of either kind can
        // be kept in this vector.
        for (HICON i : madeIcons) DestroyIcon(i) || DestroyCursor(i);
        DestroyIcon(icon);
        DestroyCursor(cursor);
        ImageList_Destroy(list);
    }
    // Keeps the handle and reports whether it is non-zero, so a case can create, register and
    // check in one expression. A 0 from a failed call is stored as well.
    bool Made(HGDIOBJ object) {
        madeObjects.push_back(object);
        return object != 0;
    }
    // Icons are kept apart from the other objects because they are freed with DestroyIcon, not
    // DeleteObject. The handle stays readable through madeIcons.back(), which the last test uses.
    bool MadeIcon(HICON made) {
        madeIcons.push_back(made);
        return made != 0;
    }
};

// A call of each counted name with arguments that let it do its whole work; true when it
// reports success.
const std::map<std::string_view, std::function<bool(World&)>>& Calls() {
    // Built on the first call and shared afterwards. The lambdas capture nothing and take their
    // objects from the World passed in, so a case leaves no handle behind for the next. The keys
    // are views of string literals, which live as long as the program.
    static const std::map<std::string_view, std::function<bool(World&)>> calls = {
        {"ImageList_Create", [](World& w) { return w.Made(ImageList_Create(4, 4, ILC_COLOR24, 1, 1)); }},
        {"ImageList_Destroy", [](World& w) { return ImageList_Destroy(w.list) != 0; }},
        {"ImageList_GetImageCount", [](World& w) { return ImageList_GetImageCount(w.list) == 2; }},
        {"ImageList_GetIconSize",
         [](World& w) {
             // Starting from 0 makes a call that reports success without writing the size fail the
             // check against 2, the width World gives the list.
             int cx = 0, cy = 0;
             return ImageList_GetIconSize(w.list, &cx, &cy) && cx == 2;
         }},
        {"ImageList_Add", [](World& w) { return ImageList_Add(w.list, w.bitmap, w.mask) == 2; }},
        {"ImageList_AddMasked",
         [](World& w) { return ImageList_AddMasked(w.list, w.bitmap, RGB(255, 255, 255)) == 2; }},
        {"ImageList_Replace", [](World& w) { return ImageList_Replace(w.list, 1, w.bitmap, w.mask) != 0; }},
        {"ImageList_ReplaceIcon", [](World& w) { return ImageList_ReplaceIcon(w.list, 0, w.icon) == 0; }},
        {"ImageList_AddIcon", [](World& w) { return ImageList_AddIcon(w.list, w.cursor) == 2; }},
        {"ImageList_Remove", [](World& w) { return ImageList_Remove(w.list, 0) != 0; }},
        {"ImageList_Copy", [](World& w) { return ImageList_Copy(w.list, 0, w.list, 1, ILCF_SWAP) != 0; }},
        {"ImageList_SetBkColor",
         [](World& w) { return ImageList_SetBkColor(w.list, RGB(9, 9, 9)) == CLR_NONE; }},
        {"ImageList_GetBkColor", [](World& w) { return ImageList_GetBkColor(w.list) == CLR_NONE; }},
        {"ImageList_Draw",
         [](World& w) { return ImageList_Draw(w.list, 1, w.dc, 0, 0, ILD_TRANSPARENT | ILD_BLEND50) != 0; }},
        {"ImageList_DrawEx",
         [](World& w) {
             // A width and height of 0 draw the whole image. The blue foreground is the colour
             // that ILD_BLEND50 mixes in.
             return ImageList_DrawEx(w.list, 1, w.otherDc, 0, 0, 0, 0, CLR_NONE, RGB(0, 0, 255),
                                     ILD_TRANSPARENT | ILD_BLEND50) != 0;
         }},
        {"ImageList_GetIcon",
         [](World& w) { return w.MadeIcon(ImageList_GetIcon(w.list, 0, ILD_TRANSPARENT)); }},
        {"CreateDCA", [](World& w) { return w.Made(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)); }},
        {"CreateCompatibleDC", [](World& w) { return w.Made(CreateCompatibleDC(w.dc)); }},
        {"DeleteDC", [](World& w) { return DeleteDC(w.otherDc) != 0; }},
        {"GetDeviceCaps", [](World& w) { return GetDeviceCaps(w.dc, BITSPIXEL) > 0; }},
        {"CreateBitmap", [](World& w) { return w.Made(CreateBitmap(2, 2, 1, 24, nullptr)); }},
        {"CreateCompatibleBitmap", [](World& w) { return w.Made(CreateCompatibleBitmap(w.dc, 2, 2)); }},
        {"CreateSolidBrush", [](World& w) { return w.Made(CreateSolidBrush(RGB(4, 5, 6))); }},
        {"SelectObject", [](World& w) { return SelectObject(w.dc, w.mask) == w.bitmap; }},
        {"GetCurrentObject", [](World& w) { return GetCurrentObject(w.dc, OBJ_BRUSH) != 0; }},
        {"DeleteObject", [](World& w) { return DeleteObject(w.brush) != 0; }},
        {"GetObjectType", [](World& w) { return GetObjectType(w.bitmap) == OBJ_BITMAP; }},
        {"GetObjectA",
         [](World& w) {
             BITMAP bm{};
             // GetObjectA returns the number of bytes it stored, so a full BITMAP is the proof of
             // success.
             return GetObjectA(w.bitmap, sizeof bm, &bm) == int(sizeof bm);
         }},
        {"GetPixel", [](World& w) { return GetPixel(w.otherDc, 0, 0) != CLR_INVALID; }},
        {"SetPixel", [](World& w) { return SetPixel(w.otherDc, 1, 1, RGB(7, 7, 7)) != CLR_INVALID; }},
        {"FillRect",
         [](World& w) {
             // The right and bottom edges are excluded, so this covers pixels 0 and 1 both ways,
             // inside the 4 by 4 canvas.
             const RECT r{0, 0, 2, 2};
             return FillRect(w.otherDc, &r, w.brush) != 0;
         }},
        {"BitBlt",
         [](World& w) {
             // The 2 by 2 source lands on columns and rows 1 and 2 of the 4 by 4 canvas, so
             // nothing is clipped.
             return BitBlt(w.otherDc, 1, 1, 2, 2, w.dc, 0, 0, SRCCOPY) != 0;
         }},
        {"GetBitmapBits",
         [](World& w) {
             // A row of 2 pixels at 24 bits takes 6 bytes, or 8 if padded to a multiple of four,
             // so 16 bytes hold both rows.
             std::uint8_t bits[16] = {};
             return GetBitmapBits(w.bitmap, sizeof bits, bits) > 0;
         }},
        {"GetDIBits",
         [](World& w) {
             BITMAPINFO info{};
             // The negative height asks for top-down rows. At 32 bits a pixel the 2 by 2 picture
             // fills exactly the four words of `bits`, and the call returns the number of rows
             // copied, 2.
             info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, 0, 0, 0, 0, 0, 0};
             std::uint32_t bits[4] = {};
             return GetDIBits(0, w.bitmap, 0, 2, bits, &info, DIB_RGB_COLORS) == 2;
         }},
        {"CreateIconIndirect",
         [](World& w) {
             ICONINFO info{1, 0, 0, w.mask, w.bitmap};
             return w.MadeIcon(CreateIconIndirect(&info));
         }},
        {"GetIconInfo",
         [](World& w) {
             ICONINFO info{};
             const bool ok = GetIconInfo(w.icon, &info) != 0;
             // GetIconInfo hands the caller new copies of both bitmaps, so they are registered
             // here to be deleted with the World.
             w.Made(info.hbmColor);
             w.Made(info.hbmMask);
             return ok;
         }},
        {"DestroyIcon", [](World& w) { return DestroyIcon(w.icon) != 0; }},
        {"DestroyCursor", [](World& w) { return DestroyCursor(w.cursor) != 0; }},
        {"DrawIconEx",
         [](World& w) { return DrawIconEx(w.otherDc, 0, 0, w.icon, 0, 0, 0, 0, DI_NORMAL) != 0; }},
        {"DrawStateA",
         [](World& w) {
             return DrawStateA(w.otherDc, 0, nullptr, LPARAM(w.icon), 0, 0, 0, 0, 0,
                               DST_ICON | DSS_DISABLED) != 0;
         }},
        {"GetSysColor",
         [](World&) {
             return GetSysColor(COLOR_WINDOW) == platform::screen::SystemColour(COLOR_WINDOW);
         }},
        {"SetSysColors",
         [](World&) {
             // Sets the window colour to what it is, so that nothing else changes.
             const int element = COLOR_WINDOW;
             // Read through SystemColour, not GetSysColor, which is itself in the list and would
             // bring the total to 2.
             const COLORREF value = platform::screen::SystemColour(COLOR_WINDOW);
             return SetSysColors(1, &element, &value) != 0;
         }},
        {"OleTranslateColor",
         [](World&) {
             // The high bit marks the value as a system colour index rather than an RGB colour.
             COLORREF c = 0;
             return OleTranslateColor(0x80000000u | COLOR_WINDOW, 0, &c) == S_OK;
         }},
        {"LoadImageA",
         [](World& w) {
             return w.MadeIcon(LoadImageA(0, MAKEINTRESOURCEA(IDI_APPLICATION), IMAGE_ICON, 16, 16,
                                          LR_COPYRETURNORG));
         }},
        {"OleCreatePictureIndirect",
         [](World& w) {
             PICTDESC desc{sizeof(PICTDESC), PICTYPE_BITMAP, {}};
             desc.bmp.hbitmap = w.bitmap;
             void* out = nullptr;
             // The third argument, 0, leaves the bitmap with the World, which still deletes it.
             // The PictureRef below drops the picture's reference when the case returns.
             const bool ok = OleCreatePictureIndirect(&desc, IID_IPicture, 0, &out) == S_OK;
             platform::PictureRef release(static_cast<IPicture*>(out));
             return ok;
         }},
        {"GetLastError",
         [](World&) {
             // The error is set through the platform's own function because SetLastError is a
             // counted call too, and the case may move one counter.
             platform::SetLastErrorWithReason(ERROR_SUCCESS, nullptr);
             return GetLastError() == ERROR_SUCCESS;
         }},
        {"SetLastError",
         [](World&) {
             SetLastError(ERROR_SUCCESS);
             // The result is read back as text for the same reason: GetLastError would count as a
             // second call.
             return platform::LastErrorText().empty();
         }},
    };
    return calls;
}

TEST(CountedCalls, EachCallInTheListMovesItsOwnCounterOnceAndNoOther) {
    // Each name gets a fresh World because some cases use theirs up: ImageList_Destroy, DeleteDC
    // and DestroyIcon free objects that other cases need.
    for (std::string_view name : platform::kCountedCallNames) {
        SCOPED_TRACE(std::string(name));
        const auto call = Calls().find(name);
        ASSERT_NE(call, Calls().end()) << "a counted call without a case here";
        World w;
        // The reset has to follow the World, whose constructor makes counted calls. Those its
        // destructor makes at the end of a round are wiped by the next round's reset.
        platform::ResetCallCounts();
        EXPECT_TRUE(call->second(w)) << "the call did not do its work";
        EXPECT_EQ(platform::CallCount(name), 1u);
        // With the call's own counter at 1, a total of 1 leaves 0 for all the others.
        EXPECT_EQ(platform::CallCountTotal(), 1u) << "a call made inside it was counted too";
    }
    // The loop has found a case for each listed name, so a larger map means a case that the loop
    // never ran.
    EXPECT_EQ(Calls().size(), platform::kCountedCallCount) << "a case for a call outside the list";
}

TEST(CountedCalls, ANameOutsideTheListFailsInsteadOfReadingZero) {
    // The near misses show that a name must match exactly: the missing A suffix, lower case and a
    // trailing space all throw.
    for (const char* name : {"NoSuchCall", "LoadImage", "loadimagea", "LoadImageA ", ""})
        EXPECT_THROW(platform::CallCount(name), std::invalid_argument) << '"' << name << '"';
    // Looking a counter up by its text and by its enumerator must read the same one, checked here
    // on the first name.
    EXPECT_EQ(platform::CallCount(platform::kCountedCallNames[0]),
              platform::CallCount(platform::CountedCall::ImageList_Create));
}

TEST(CountedCalls, ThePlatformsOwnCallsCountNothing) {
    const platform::TempDir dir;
    World w;
    // Taken while `w.icon` is alive, so that its destruction by the picture shows as exactly one
    // icon fewer.
    const std::uint64_t icons = platform::LiveObjects(platform::ObjectKind::Icon);
    {
        PICTDESC desc{sizeof(PICTDESC), PICTYPE_ICON, {}};
        desc.icon.hicon = w.icon;
        void* out = nullptr;
        // The third argument, 1, passes ownership of `w.icon` to the picture. The World's own
        // DestroyIcon on that handle later fails harmlessly.
        ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IPicture, 1, &out), S_OK);
        // Making the World and the picture were counted calls, so counting restarts here. What
        // follows up to the last check goes through the picture and the platform's own functions.
        platform::ResetCallCounts();
        const platform::PictureRef picture(static_cast<IPicture*>(out));
        EXPECT_EQ(picture.Width(), 2);
        EXPECT_EQ(picture->Render(w.otherDc, 0, 0, 2, 2), S_OK);
        std::string why;
        EXPECT_TRUE(platform::SavePicture(picture, dir.file("icon.ico"), &why)) << why;
    }  // the owning picture destroys the icon
    EXPECT_EQ(platform::LiveObjects(platform::ObjectKind::Icon), icons - 1);
    const std::vector<std::uint8_t> bytes = platform::ReadFileBytes(dir.file("icon.ico"));
    // The saved file is loaded after the picture is gone. The handle is registered with the World
    // first and checked through madeIcons.back() on the next line.
    w.MadeIcon(platform::LoadImageFromMemory(bytes.data(), bytes.size(), IMAGE_ICON, 0, 0, 0));
    EXPECT_NE(w.madeIcons.back(), 0u);
    // This must be read before the World goes out of scope, because its destructor makes counted
    // calls.
    EXPECT_EQ(platform::CallCountTotal(), 0u);
}

}  // namespace
