/*
 * Checks the rules that handles keep: a bad handle makes a call fail without side effects, a full
 * table makes it fail whole, a reused slot does not answer to an old handle, and a removed object
 * is destroyed only once running calls have ended. Two of the tests are driven by tables whose
 * rows wrap one call in a lambda, which a loop then feeds with bad handles or with a growing
 * number of free slots. `Live` supplies the valid objects for the arguments not under test. The
 * tests share one handle table, so they compare live counts with a figure taken beforehand and
 * free what they make.
 */
#include "platform/gdi/diagnostics.h"
#include "platform/gdi/handles.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

using platform::ObjectKind;

namespace {

// One live object of every kind, made by the tests below and freed after them.
struct Live {
    // Member initialisers run before the constructor body, so the bitmap and the list exist by the
    // time the body builds the icon, the cursor and the list's first image from them.
    HBITMAP bitmap = platform::CreateBitmapFromBgra(2, 2, 24, nullptr);
    HDC dc = CreateCompatibleDC(0);
    HBRUSH brush = CreateSolidBrush(0);
    HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR24 | ILC_MASK, 1, 1);
    HICON icon = 0;
    HCURSOR cursor = 0;
    // The icon and the cursor come from the same bitmaps and differ only in `fIcon`. The mask can
    // go straight afterwards because both keep copies. The list ends up holding exactly one image,
    // a count the first test checks again after all its failing calls.
    Live() {
        HBITMAP mask = platform::CreateBitmapFromBgra(2, 2, 1, nullptr);
        ICONINFO info{1, 0, 0, mask, bitmap};
        icon = CreateIconIndirect(&info);
        info.fIcon = 0;
        cursor = CreateIconIndirect(&info);
        DeleteObject(mask);
        ImageList_AddMasked(list, bitmap, CLR_NONE);
    }
    // Frees each object with the call for its own kind; DestroyIcon and DestroyCursor do not stand
    // in for each other. A copy of a `Live` would free the same handles a second time, so pass it
    // by reference.
    ~Live() {
        DeleteObject(bitmap);
        DeleteDC(dc);
        DeleteObject(brush);
        ImageList_Destroy(list);
        DestroyIcon(icon);
        DestroyCursor(cursor);
    }
};

// A handle of the kind that was valid and has been destroyed.
HANDLE32 Destroyed(ObjectKind kind) {
    // Each case makes an object of its own and frees it, so the shared `Live` of the calling test
    // stays intact. The number handed back was once a real handle, which tests more than an
    // invented one does.
    switch (kind) {
    case ObjectKind::Bitmap: {
        HBITMAP b = platform::CreateBitmapFromBgra(1, 1, 24, nullptr);
        DeleteObject(b);
        return b;
    }
    case ObjectKind::DeviceContext: {
        HDC dc = CreateCompatibleDC(0);
        DeleteDC(dc);
        return dc;
    }
    case ObjectKind::Brush: {
        HBRUSH b = CreateSolidBrush(0);
        DeleteObject(b);
        return b;
    }
    case ObjectKind::ImageList: {
        HIMAGELIST l = ImageList_Create(1, 1, ILC_COLOR24, 1, 1);
        ImageList_Destroy(l);
        return l;
    }
    default: {
        // The return value is read while `live` still exists, and its destructor runs before the
        // caller gets the number. The caller therefore holds a handle whose object is already
        // gone.
        Live live;
        return kind == ObjectKind::Icon ? live.icon : live.cursor;
    }
    }
}

// A live handle of some other kind than `kind`.
HANDLE32 WrongKind(const Live& live, ObjectKind kind) {
    // The list serves as the wrong kind for everything except lists. A bitmap would not do for the
    // brush row of DeleteObject, since that call accepts bitmaps as well and would really free it.
    return kind == ObjectKind::ImageList ? live.bitmap : live.list;
}

// One row of the table: a call and the single argument that gets the bad handle. A call that takes
// two or three handles has a row for each one tested, with valid objects in the other places, so
// that a failure can only come from the handle under test.
struct Call {
    const char* name;
    ObjectKind kind;  // of the handle under test
    // Returns true when the call reported failure in its own way, which differs from call to call:
    // 0, -1, CLR_INVALID or CLR_NONE.
    std::function<bool(HANDLE32 bad, const Live& live)> fails;
    bool zeroMeansDefault = false;  // 0 means something here: no mask, the screen, no colour
};

}  // namespace

// Runs every row with five bad handles, or four where 0 has a meaning, and then checks that
// nothing was created, freed or added on the way.
TEST(Handles, EveryCallRejectsNoneDestroyedForgedAndWrongKindHandles) {
    Live live;
    // Scratch space for the calls that write results or read a rectangle. The lambdas capture it
    // by reference, so it has to be declared before the table and outlive it.
    RECT r{0, 0, 1, 1};
    BITMAP bm{};
    ICONINFO ii{};
    BITMAPINFO bi{};
    std::uint8_t bytes[64] = {};
    platform::BitmapPixels px;
    int cx = 0, cy = 0;
    using K = ObjectKind;
    const std::vector<Call> calls = {
        {"CreateCompatibleDC", K::DeviceContext, [](HANDLE32 h, const Live&) { return CreateCompatibleDC(h) == 0; }, true},
        {"DeleteDC", K::DeviceContext, [](HANDLE32 h, const Live&) { return DeleteDC(h) == 0; }},
        {"GetDeviceCaps", K::DeviceContext, [](HANDLE32 h, const Live&) { return GetDeviceCaps(h, BITSPIXEL) == 0; }},
        {"CreateCompatibleBitmap", K::DeviceContext, [](HANDLE32 h, const Live&) { return CreateCompatibleBitmap(h, 2, 2) == 0; }},
        {"SelectObject (context)", K::DeviceContext, [](HANDLE32 h, const Live& l) { return SelectObject(h, l.bitmap) == 0; }},
        {"SelectObject (bitmap)", K::Bitmap, [](HANDLE32 h, const Live& l) { return SelectObject(l.dc, h) == 0; }},
        {"GetCurrentObject", K::DeviceContext, [](HANDLE32 h, const Live&) { return GetCurrentObject(h, OBJ_BITMAP) == 0; }},
        {"DeleteObject (bitmap)", K::Bitmap, [](HANDLE32 h, const Live&) { return DeleteObject(h) == 0; }},
        {"DeleteObject (brush)", K::Brush, [](HANDLE32 h, const Live&) { return DeleteObject(h) == 0; }},
        {"GetObjectType", K::Bitmap, [](HANDLE32 h, const Live&) { return GetObjectType(h) == 0; }},
        {"GetObjectA", K::Bitmap, [&](HANDLE32 h, const Live&) { return GetObjectA(h, 24, &bm) == 0; }},
        {"GetPixel", K::DeviceContext, [](HANDLE32 h, const Live&) { return GetPixel(h, 0, 0) == CLR_INVALID; }},
        {"SetPixel", K::DeviceContext, [](HANDLE32 h, const Live&) { return SetPixel(h, 0, 0, 0) == CLR_INVALID; }},
        {"FillRect (context)", K::DeviceContext, [&](HANDLE32 h, const Live& l) { return FillRect(h, &r, l.brush) == 0; }},
        {"FillRect (brush)", K::Brush, [&](HANDLE32 h, const Live& l) { return FillRect(l.dc, &r, h) == 0; }},
        {"BitBlt (target)", K::DeviceContext, [](HANDLE32 h, const Live& l) { return BitBlt(h, 0, 0, 1, 1, l.dc, 0, 0, SRCCOPY) == 0; }},
        {"BitBlt (source)", K::DeviceContext, [](HANDLE32 h, const Live& l) { return BitBlt(l.dc, 0, 0, 1, 1, h, 0, 0, SRCCOPY) == 0; }},
        {"GetBitmapBits", K::Bitmap, [&](HANDLE32 h, const Live&) { return GetBitmapBits(h, 64, bytes) == 0; }},
        {"GetDIBits", K::Bitmap, [&](HANDLE32 h, const Live& l) {
             // The header is filled in anew for each run, so one call cannot affect the next
             // through it. It asks for 2 x 2 pixels at 32 bits, 2 * 2 * 4 = 16 bytes, which fits
             // the 64-byte buffer.
             bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
             return GetDIBits(l.dc, h, 0, 2, bytes, &bi, DIB_RGB_COLORS) == 0; }},
        {"ReadBitmap", K::Bitmap, [&](HANDLE32 h, const Live&) { return !platform::ReadBitmap(h, px); }},
        {"SelectedBitmap", K::DeviceContext, [](HANDLE32 h, const Live&) { return platform::SelectedBitmap(h) == 0; }},
        {"CreateIconIndirect (mask)", K::Bitmap, [](HANDLE32 h, const Live& l) {
             // The colour bitmap is valid here, so only the mask can be the reason for refusal;
             // the next row swaps the two roles.
             ICONINFO info{1, 0, 0, h, l.bitmap};
             return CreateIconIndirect(&info) == 0; }},
        {"CreateIconIndirect (colour)", K::Bitmap, [](HANDLE32 h, const Live& l) {
             ICONINFO info{1, 0, 0, l.bitmap, h};
             return CreateIconIndirect(&info) == 0; }, true},  // 0: a black-and-white icon
        {"GetIconInfo", K::Icon, [&](HANDLE32 h, const Live&) { return GetIconInfo(h, &ii) == 0; }},
        {"DestroyIcon", K::Icon, [](HANDLE32 h, const Live&) { return DestroyIcon(h) == 0; }},
        {"DestroyCursor", K::Cursor, [](HANDLE32 h, const Live&) { return DestroyCursor(h) == 0; }},
        {"DrawIconEx (context)", K::DeviceContext, [](HANDLE32 h, const Live& l) { return DrawIconEx(h, 0, 0, l.icon, 0, 0, 0, 0, DI_NORMAL) == 0; }},
        {"DrawIconEx (icon)", K::Icon, [](HANDLE32 h, const Live& l) { return DrawIconEx(l.dc, 0, 0, h, 0, 0, 0, 0, DI_NORMAL) == 0; }},
        {"DrawStateA (context)", K::DeviceContext, [](HANDLE32 h, const Live& l) {
             // For DST_ICON the icon travels in the LPARAM argument, so the context row passes a
             // valid icon there and the icon row passes the bad handle the same way.
             return DrawStateA(h, 0, nullptr, LPARAM(l.icon), 0, 0, 0, 0, 0, DST_ICON | DSS_DISABLED) == 0; }},
        {"DrawStateA (icon)", K::Icon, [](HANDLE32 h, const Live& l) {
             return DrawStateA(l.dc, 0, nullptr, LPARAM(h), 0, 0, 0, 0, 0, DST_ICON | DSS_DISABLED) == 0; }},
        {"IconSize", K::Icon, [&](HANDLE32 h, const Live&) { return !platform::IconSize(h, &cx, &cy); }},
        {"ImageList_Destroy", K::ImageList, [](HANDLE32 h, const Live&) { return ImageList_Destroy(h) == 0; }},
        {"ImageList_GetImageCount", K::ImageList, [](HANDLE32 h, const Live&) { return ImageList_GetImageCount(h) == 0; }},
        {"ImageList_GetIconSize", K::ImageList, [&](HANDLE32 h, const Live&) { return ImageList_GetIconSize(h, &cx, &cy) == 0; }},
        {"ImageList_Add (list)", K::ImageList, [](HANDLE32 h, const Live& l) { return ImageList_Add(h, l.bitmap, 0) == -1; }},
        {"ImageList_Add (bitmap)", K::Bitmap, [](HANDLE32 h, const Live& l) { return ImageList_Add(l.list, h, 0) == -1; }},
        {"ImageList_Add (mask)", K::Bitmap, [](HANDLE32 h, const Live& l) { return ImageList_Add(l.list, l.bitmap, h) == -1; }, true},
        {"ImageList_AddMasked (list)", K::ImageList, [](HANDLE32 h, const Live& l) { return ImageList_AddMasked(h, l.bitmap, 0) == -1; }},
        {"ImageList_AddMasked (bitmap)", K::Bitmap, [](HANDLE32 h, const Live& l) { return ImageList_AddMasked(l.list, h, 0) == -1; }},
        {"ImageList_AddIcon (list)", K::ImageList, [](HANDLE32 h, const Live& l) { return ImageList_AddIcon(h, l.icon) == -1; }},
        {"ImageList_AddIcon (icon)", K::Icon, [](HANDLE32 h, const Live& l) { return ImageList_AddIcon(l.list, h) == -1; }},
        {"ImageList_Replace (list)", K::ImageList, [](HANDLE32 h, const Live& l) { return ImageList_Replace(h, 0, l.bitmap, 0) == 0; }},
        {"ImageList_Replace (bitmap)", K::Bitmap, [](HANDLE32 h, const Live& l) { return ImageList_Replace(l.list, 0, h, 0) == 0; }},
        {"ImageList_Replace (mask)", K::Bitmap, [](HANDLE32 h, const Live& l) { return ImageList_Replace(l.list, 0, l.bitmap, h) == 0; }, true},
        {"ImageList_ReplaceIcon", K::Icon, [](HANDLE32 h, const Live& l) { return ImageList_ReplaceIcon(l.list, 0, h) == -1; }},
        {"ImageList_Remove", K::ImageList, [](HANDLE32 h, const Live&) { return ImageList_Remove(h, -1) == 0; }},
        {"ImageList_Copy", K::ImageList, [](HANDLE32 h, const Live&) { return ImageList_Copy(h, 0, h, 0, ILCF_SWAP) == 0; }},
        {"ImageList_SetBkColor", K::ImageList, [](HANDLE32 h, const Live&) { return ImageList_SetBkColor(h, 0) == CLR_NONE; }},
        {"ImageList_GetBkColor", K::ImageList, [](HANDLE32 h, const Live&) { return ImageList_GetBkColor(h) == CLR_NONE; }},
        {"ImageList_Draw (list)", K::ImageList, [](HANDLE32 h, const Live& l) { return ImageList_Draw(h, 0, l.dc, 0, 0, 0) == 0; }},
        {"ImageList_Draw (context)", K::DeviceContext, [](HANDLE32 h, const Live& l) { return ImageList_Draw(l.list, 0, h, 0, 0, 0) == 0; }},
        {"ImageList_DrawEx", K::ImageList, [](HANDLE32 h, const Live& l) {
             return ImageList_DrawEx(h, 0, l.dc, 0, 0, 0, 0, CLR_NONE, CLR_NONE, 0) == 0; }},
        {"ImageList_GetIcon", K::ImageList, [](HANDLE32 h, const Live&) { return ImageList_GetIcon(h, 0, 0) == 0; }},
    };
    // Taken after `live` is complete. The objects that `Destroyed` makes inside the loop are freed
    // before it returns, so they cancel out and the total must be the same at the end.
    std::uint64_t liveBefore = platform::LiveObjectsTotal();
    for (const Call& call : calls) {
        // Built afresh for each row, because the destroyed handle and the one of the wrong kind
        // depend on the kind that the row tests.
        struct Bad {
            const char* what;
            HANDLE32 handle;
        } bads[] = {
            {"0", 0},
            {"destroyed", Destroyed(call.kind)},
            {"made up", 0x12345678u},
            {"all bits", 0xFFFFFFFFu},
            {"wrong kind", WrongKind(live, call.kind)},
        };
        for (const Bad& bad : bads) {
            // Running these would succeed and spoil the final checks: CreateCompatibleDC(0) would
            // return a context that the lambda drops, and ImageList_Add without a mask would put a
            // second image into the list.
            if (bad.handle == 0 && call.zeroMeansDefault) continue;
            EXPECT_TRUE(call.fails(bad.handle, live)) << call.name << " with " << bad.what;
        }
    }
    EXPECT_EQ(platform::LiveObjectsTotal(), liveBefore) << "no call made or freed anything";
    // Several rows aim at this list with a bad bitmap, mask or icon. An image added before the bad
    // argument was noticed would make the count 2, and one removed would make it 0.
    EXPECT_EQ(ImageList_GetImageCount(live.list), 1);
}

// A call that makes several objects, run with the table all but full: `run` makes it and
// frees what it got, returning nothing when the call failed, or else whether the result
// held all the call promises (checked without making objects). `enough` free slots must
// let it succeed.
struct SeveralObjects {
    const char* name;
    // The number of slots at which success is required. With fewer, but more than none, the call
    // may succeed or fail, as long as it does not stop halfway.
    std::uint32_t enough;
    std::function<std::optional<bool>()> run;
};

// GetObjectA returns the number of bytes it wrote, so a full BITMAP record shows that the handle
// names a live bitmap. A handle of 0 gives 0 bytes and so false, which lets callers pass a result
// without testing it first.
bool IsBitmap(HBITMAP b, int width, int height) {
    BITMAP bm{};
    return GetObjectA(b, sizeof bm, &bm) == int(sizeof bm) && bm.bmWidth == width && bm.bmHeight == height;
}

// An icon the call made, judged whole by its size and then destroyed; none when it failed.
std::optional<bool> IsWholeIcon(HICON icon, int width, int height) {
    if (!icon) return std::nullopt;
    int cx = 0, cy = 0;
    const bool whole = platform::IconSize(icon, &cx, &cy) && cx == width && cy == height;
    // Destroyed even when the size is wrong; otherwise one failed check would also upset the live
    // count that the test compares after each run.
    DestroyIcon(icon);
    return whole;
}

// Tries each call with 0 free slots, then 1, up to `enough`: the row with 3 runs four times. At 0
// it must fail, at `enough` it must succeed, and in between either is fine if the result is
// complete and a failure leaves nothing behind.
TEST(Handles, CallsThatMakeSeveralObjectsFailWholeWhenTheTableIsFull) {
    Live live;
    // Without a colour bitmap the mask holds two halves, one above the other, so 2 x 4 pixels make
    // an icon of 2 x 2. GetIconInfo then has one bitmap to create instead of two.
    HBITMAP mono = platform::CreateBitmapFromBgra(2, 4, 1, nullptr);
    ICONINFO monoInfo{1, 0, 0, mono, 0};
    const HICON monoIcon = CreateIconIndirect(&monoInfo);
    ASSERT_TRUE(monoIcon);
    const std::vector<SeveralObjects> calls = {
        {"GetIconInfo (colour icon: two bitmaps)", 2, [&]() -> std::optional<bool> {
             ICONINFO ii{};
             if (!GetIconInfo(live.icon, &ii)) return std::nullopt;
             // Both bitmaps belong to the caller and are deleted below. With a single free slot
             // only one of them fits, so the call has to give up that one and report failure.
             const bool whole = IsBitmap(ii.hbmColor, 2, 2) && IsBitmap(ii.hbmMask, 2, 2);
             DeleteObject(ii.hbmColor);
             DeleteObject(ii.hbmMask);
             return whole; }},
        {"GetIconInfo (black-and-white icon: one bitmap)", 1, [&]() -> std::optional<bool> {
             ICONINFO ii{};
             if (!GetIconInfo(monoIcon, &ii)) return std::nullopt;
             const bool whole = ii.hbmColor == 0 && IsBitmap(ii.hbmMask, 2, 4);
             DeleteObject(ii.hbmMask);
             return whole; }},
        {"CreateIconIndirect", 1, [&]() -> std::optional<bool> {
             // One bitmap can serve as mask and colour because the icon copies both. The copies
             // take no slots of their own, so a single free slot is enough.
             ICONINFO info{1, 0, 0, live.bitmap, live.bitmap};
             return IsWholeIcon(CreateIconIndirect(&info), 2, 2); }},
        {"ImageList_GetIcon", 1, [&]() -> std::optional<bool> {
             return IsWholeIcon(ImageList_GetIcon(live.list, 0, ILD_TRANSPARENT), 2, 2); }},
        // A context may have to make the stock bitmap and brush it starts with.
        {"CreateCompatibleDC", 3, [&]() -> std::optional<bool> {
             const HDC dc = CreateCompatibleDC(0);
             if (!dc) return std::nullopt;
             const bool whole = GetCurrentObject(dc, OBJ_BITMAP) && GetCurrentObject(dc, OBJ_BRUSH);
             DeleteDC(dc);
             return whole; }},
        {"CreateDCA", 2, [&]() -> std::optional<bool> {
             const HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
             if (!dc) return std::nullopt;
             // Only the brush is asked for here, which matches the two slots: one for the context
             // and one for a brush that may have to be made.
             const bool whole = GetCurrentObject(dc, OBJ_BRUSH) != 0;
             DeleteDC(dc);
             return whole; }},
        {"CreateSurfaceDC (context and bitmap)", 2, [&]() -> std::optional<bool> {
             const HDC dc = platform::CreateSurfaceDC(3, 2);
             if (!dc) return std::nullopt;
             // The context comes with a 3 x 2 bitmap already selected. DeleteDC is the only
             // clean-up, so the live count matches afterwards only if the bitmap goes with its
             // context.
             const bool whole = IsBitmap(platform::SelectedBitmap(dc), 3, 2);
             DeleteDC(dc);
             return whole; }},
    };
    // `live` has already made a context by this point, so the stock objects that come with a first
    // context are not mistaken for something a call left behind.
    const std::uint64_t liveBefore = platform::LiveObjectsTotal();
    for (const SeveralObjects& call : calls) {
        for (std::uint32_t slots = 0; slots <= call.enough; ++slots) {
            SCOPED_TRACE(testing::Message() << call.name << " with " << slots << " free slots");
            std::optional<bool> got;
            {
                // The limit lasts as long as this object, so the inner block lifts it before the
                // results are judged. The lambda checks and frees its objects inside the block,
                // which is why those checks must not need a slot.
                platform::HandleTableLimit limit(slots);
                got = call.run();
            }
            // `got` tells whether the call succeeded and `*got` whether its result was complete.
            // Testing `got` alone would let an incomplete result pass, hence the separate check
            // further down.
            if (slots == 0) {
                EXPECT_FALSE(got) << "nothing can be made";
            }
            if (slots == call.enough) {
                EXPECT_TRUE(got) << "enough slots";
            }
            if (got) {
                EXPECT_TRUE(*got) << "a call that succeeds gives all it promised";
            }
            EXPECT_EQ(platform::LiveObjectsTotal(), liveBefore) << "a failed call left objects behind";
        }
    }
    DestroyIcon(monoIcon);
    DeleteObject(mono);
}

// The first context of a program makes the stock bitmap and brush that every context
// starts with; in a table too full for them it fails, and a later one still gets both.
// Run in a fresh process, where no context has been made yet.
TEST(HandlesDeathTest, StockObjectsThatFindNoSlotAreMadeByALaterContext) {
    // This style starts the test program again for the child. The default style forks the running
    // process, which would bring along stock objects made by earlier tests and leave the first
    // call nothing to create.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One slot cannot hold a context, a bitmap and a brush, so the first call must return 0. The
    // inner block then lifts the limit and the second call must find both objects. The exit code
    // carries the verdict to the parent: 0 only if all three checks held.
    EXPECT_EXIT(
        {
            bool ok = true;
            {
                platform::HandleTableLimit limit(1);
                ok = CreateCompatibleDC(0) == 0;
            }
            const HDC dc = CreateCompatibleDC(0);
            ok = ok && GetCurrentObject(dc, OBJ_BITMAP) != 0 && GetCurrentObject(dc, OBJ_BRUSH) != 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// `kept` is made before the limit, which leaves one more slot. `first` takes it and the next brush
// is refused. Deleting `kept` makes room for `second`, so a slot counts as free even when its
// object is older than the limit.
TEST(Handles, AFullTableRefusesNewObjectsUntilOneIsFreed) {
    const HBRUSH kept = CreateSolidBrush(0);
    platform::HandleTableLimit limit(1);
    const HBRUSH first = CreateSolidBrush(1);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(CreateSolidBrush(2), 0u) << "the last slot is taken";
    DeleteObject(kept);
    const HBRUSH second = CreateSolidBrush(3);
    EXPECT_NE(second, 0u) << "a freed slot is free again";
    DeleteObject(first);
    DeleteObject(second);
}

TEST(Handles, AReusedSlotDoesNotRevive) {
    // Freed slots are reused oldest first, so 600 frees of a few objects pass each slot
    // through many generations; no older handle may come back to life.
    std::vector<HBRUSH> old;
    // At most one of these brushes is alive at a time, so the same slots come round again and
    // again while `old` collects every handle that was ever given out.
    for (int i = 0; i < 600; ++i) {
        HBRUSH b = CreateSolidBrush(COLORREF(i));
        old.push_back(b);
        DeleteObject(b);
    }
    // Made before the old handles are checked, so that a slot in use is among those they may point
    // to. If `current` had the same number as one of the 600, that one would count as alive.
    HBRUSH current = CreateSolidBrush(7);
    int alive = 0;
    for (HBRUSH b : old) alive += GetObjectType(b) != 0;
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(GetObjectType(current), OBJ_BRUSH);
    DeleteObject(current);
}

TEST(Diagnostics, CountsLiveObjectsByKindAndCallsByName) {
    struct Case {
        const char* name;
        ObjectKind kind;
        std::function<HANDLE32()> make;
        std::function<BOOL(HANDLE32)> free;
    } cases[] = {
        {"bitmap", ObjectKind::Bitmap, [] { return CreateBitmap(1, 1, 1, 24, nullptr); }, DeleteObject},
        {"context", ObjectKind::DeviceContext, [] { return CreateCompatibleDC(0); }, DeleteDC},
        {"brush", ObjectKind::Brush, [] { return CreateSolidBrush(0); }, DeleteObject},
        {"image list", ObjectKind::ImageList, [] { return ImageList_Create(1, 1, 0, 0, 0); }, ImageList_Destroy},
    };
    for (const Case& c : cases) {
        // Read anew for each case and for one kind only, so a stock bitmap or brush that comes
        // into being with the context does not disturb the difference of 1.
        std::uint64_t before = platform::LiveObjects(c.kind);
        HANDLE32 h = c.make();
        EXPECT_EQ(platform::LiveObjects(c.kind), before + 1) << c.name;
        EXPECT_TRUE(c.free(h)) << c.name;
        EXPECT_EQ(platform::LiveObjects(c.kind), before) << c.name;
    }

    // The loop above has already called several of these functions, so the counters have to start
    // again from 0 for the exact figures below.
    platform::ResetCallCounts();
    EXPECT_EQ(platform::CallCountTotal(), 0u);
    HIMAGELIST l = ImageList_Create(1, 1, 0, 0, 0);
    ImageList_Draw(l, 0, 0, 0, 0, 0);  // fails: still a call
    ImageList_Destroy(l);
    ImageList_Destroy(l);
    EXPECT_EQ(platform::CallCount("ImageList_Destroy"), 2u);
    EXPECT_EQ(platform::CallCount("ImageList_Draw"), 1u);
    EXPECT_EQ(platform::CallCount("ImageList_DrawEx"), 0u) << "inner calls are not counted";
    EXPECT_THROW(platform::CallCount("NoSuchCall"), std::invalid_argument) << "no call has that name";
    // One create, one draw and two destroys make 4. The failed draw and the second, failing
    // destroy are included; the queries themselves, even the one that throws, are not.
    EXPECT_EQ(platform::CallCountTotal(), 4u);
}

// An object removed while another thread is inside a call waits for that call to end, and
// then goes without waiting for its own thread's next call: a large one (its memory must
// go back at once) and those a thread removed before it ended (no later call of that
// thread will come).
TEST(Handles, RemovedObjectsGoOnceTheCallsThatMightHoldThemHaveEnded) {
    // Stands in for a real object and reports its own destruction. `held` is only a figure
    // returned by HeldBytes; no memory of that size is allocated.
    struct Watched : platform::Object {
        // Belongs to the test and must outlive every object that refers to it. It is atomic
        // because the destructor may run on a different thread from the one that reads the count.
        std::atomic<int>& destroyed;
        std::size_t held;
        Watched(std::atomic<int>& d, std::size_t bytes) : destroyed(d), held(bytes) {}
        ~Watched() override { ++destroyed; }
        std::size_t HeldBytes() const override { return held; }
    };
    // Insert takes over ownership, so from then on the table decides when the destructor runs.
    // Remove must report success at once even while another thread's pin delays the destruction.
    const auto makeAndRemove = [](std::atomic<int>& destroyed, int count, std::size_t bytes) {
        for (int i = 0; i < count; ++i) {
            const HANDLE32 h = handles::Insert(ObjectKind::Brush, std::make_unique<Watched>(destroyed, bytes));
            EXPECT_TRUE(handles::Remove(h, ObjectKind::Brush));
        }
    };
    struct Case {
        const char* name;
        int count;
        std::function<void(std::atomic<int>&, int)> remove;
    } cases[] = {
        {"an object of 16 MiB, removed here", 1,
         [&](std::atomic<int>& d, int n) { makeAndRemove(d, n, std::size_t(16) << 20); }},
        {"small objects, from a thread that has ended", 8,
         [&](std::atomic<int>& d, int n) { std::thread([&] { makeAndRemove(d, n, 1024); }).join(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t liveBefore = platform::LiveObjectsTotal();
        // `inside` reports that the other thread holds its pin, and `leave` lets it go. Removing
        // objects before `inside` is set could destroy them at once, and the check for 0 would
        // then fail by chance.
        std::promise<void> inside, leave;
        std::thread caller([&] {
            // Held until the lambda returns, so it covers the whole wait and with it every removal
            // made by the main thread.
            const handles::Pin pin;  // as a call on this thread would
            inside.set_value();
            leave.get_future().wait();
        });
        inside.get_future().wait();
        std::atomic<int> destroyed{0};
        c.remove(destroyed, c.count);
        EXPECT_EQ(platform::LiveObjectsTotal(), liveBefore) << "removed objects count as gone at once";
        EXPECT_EQ(destroyed.load(), 0) << "destroyed under a call on another thread";
        leave.set_value();
        // The pin is released before the thread finishes, so after the join no call is running.
        // The count must already be complete: nothing else touches the table between the join and
        // the check.
        caller.join();
        EXPECT_EQ(destroyed.load(), c.count) << "still held after the calls ended";
    }
}
